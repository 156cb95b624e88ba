#include "WatchStation.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "ExitCodes.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "StationCore.h"
#include "TerminalText.h"
#include "UpdatesSummary.h"
#include "WorkerUpdate.h"

namespace vexor::flash {
namespace {

std::string StationTallyText(const station::StationTally& tally) {
  return TallyText(tally.updated, tally.failed, tally.inProgress);
}

std::string WatchedText(const station::PortFilter& filter) {
  const char* list = std::getenv("VEXOR_PORTS");
  std::string text =
      list ? std::string("watching VEXOR_PORTS=") + list
           : std::string("watching the system's USB serial ports (others: VEXOR_PORTS)");
  if (!filter.Empty()) text += " for " + filter.Wanted();
  return text + "; Ctrl-C ends";
}

// The console's station: the core's events as lines and a tally, on the main thread, whose queue
// carries the console's Stop and the core's tasks alike.
class Station : public station::StationHost {
 public:
  explicit Station(StationSetup setup)
      : setup_(std::move(setup)), core_(*this, [this] { return setup_.records.RetryHeld(); }) {}

  int Run() {
    const std::string error = core_.Watch(setup_.filter, station::StationPortList({}));
    if (!error.empty()) {
      setup_.printer.Outcome(setup_.program + ": ", "cannot watch for ports: " + error, true);
      return exit_code::kOpenFailed;
    }
    // Said even with -q: the station's only line until a device comes.
    setup_.printer.Notice(WatchedText(setup_.filter));
    core_.Scan();
    ShowTally();
    while (!stopped_) {
      // Held records and ports that could not be opened yet are tried again now and then
      // (another program letting go of a port makes no event); everything else is an event.
      const std::optional<station::StationCore::Duration> retry = core_.RetryIn();
      const std::optional<WorkerEvent> event =
          retry ? setup_.events.WaitUntil(std::chrono::steady_clock::now() + *retry)
                : setup_.events.Wait();
      if (!event) {
        core_.Retry();
      } else if (event->kind == WorkerEvent::Kind::Stop) {
        core_.Stop(event->status);
      } else if (event->task) {
        event->task();
      }
      ShowTally();
    }
    setup_.printer.EndStatus();
    const int worst = summary_.Worst();
    setup_.printer.Outcome("", "station ended: " + summary_.Text(true), worst != exit_code::kOk);
    return worst;
  }

 private:
  // StationHost
  void PostTask(Task task) override {
    setup_.events.Push({WorkerEvent::Kind::Task, {}, std::move(task)});
  }

  std::unique_ptr<station::PortUpdate> Start(const serial::PortInfo& port,
                                             station::UpdateEnded ended) override {
    return std::make_unique<WorkerUpdate>(setup_.settings(port.devicePath), setup_.printer,
                                          setup_.scheduler, std::move(ended));
  }

  void Refused(const serial::PortInfo& port) override {
    setup_.printer.Info(Prefix(port), "left alone: " + setup_.filter.Refusal(port));
  }

  void Waiting(const serial::PortInfo& port) override {
    setup_.printer.Info(Prefix(port), "waiting until it can be opened: " +
                                          serial::DescribeState(serial::DiagnosePort(port)));
  }

  // A port that went is part of every device's round: said with -v only.
  void Gone(const std::string& path) override {
    if (setup_.verbose) setup_.printer.Info(Prefix(path), "gone");
  }

  void Ended(const std::string& path, const station::UpdateEnd& end) override {
    summary_.Add(path, end.status, end.failure);
  }

  void Paused() override {
    setup_.printer.Outcome("",
                           "station: no new device until records can be written to " +
                               setup_.records.ReportPath() + " again",
                           true);
  }

  void Stopped() override { stopped_ = true; }

  static std::string Prefix(const std::string& path) { return "[" + PortDisplayName(path) + "] "; }
  static std::string Prefix(const serial::PortInfo& port) { return Prefix(port.devicePath); }

  void ShowTally() {
    const std::string text = StationTallyText(core_.Tally());
    if (text == shownTally_) return;
    shownTally_ = text;
    setup_.printer.Status(text);
  }

  StationSetup setup_;
  UpdatesSummary summary_;
  std::string shownTally_;
  bool stopped_ = false;       // asked to stop, and every update has ended
  station::StationCore core_;  // last: its updates and watcher go first
};

}  // namespace

int RunStation(StationSetup setup) {
  return Station(std::move(setup)).Run();
}

}  // namespace vexor::flash
