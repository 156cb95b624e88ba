#include "WatchStation.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ExitCodes.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "PortIdentity.h"
#include "PortWatcher.h"
#include "PortWorker.h"
#include "PortScan.h"
#include "StationPorts.h"
#include "TerminalText.h"
#include "UpdatesSummary.h"

namespace vexor::flash {
namespace {

// How often records held by a report that could not be written are tried again.
constexpr std::chrono::seconds kRetryRecords{1};
// How often a port that could not be opened yet (busy, no permission yet) is tried again.
constexpr std::chrono::milliseconds kRetryPorts{250};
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

class Station {
 public:
  explicit Station(StationSetup setup)
      : setup_(std::move(setup)),
        scan_(setup_.filter, station::StationPortList({}),
              [this] { return watcher_->TakeNamesComeAndGone(); }) {}

  int Run() {
    serial::PortWatcher watcher(scan_.WatchPlan(), [this] { Wake(); });
    if (!watcher.Error().empty()) {
      setup_.printer.Outcome(setup_.program + ": ", "cannot watch for ports: " + watcher.Error(),
                             true);
      return exit_code::kOpenFailed;
    }
    watcher_ = &watcher;
    // Said even with -q: the station's only line until a device comes.
    setup_.printer.Notice(WatchedText(scan_.Filter()));
    Scan();
    ShowTally();
    while (!stop_ || !workers_.empty()) {
      // Held records and ports that could not be opened yet are tried again now and then
      // (another program letting go of a port makes no event); everything else is an event.
      const std::optional<WorkerEvent> event = NextEvent();
      if (event && event->kind == WorkerEvent::Kind::Stop) StopAll(event->status);
      // Only the waiting ports are looked at on the timer; the list is read again when the
      // station was told of a change, or has taken none in while records were held.
      const bool toldOfChange = event.has_value() || paused_;
      Reap();
      if (!stop_ && RecordsWritable()) {
        if (toldOfChange) {
          Scan();
        } else {
          RetryWaiting();
        }
      }
      ShowTally();
    }
    setup_.printer.EndStatus();
    const int worst = summary_.Worst();
    setup_.printer.Outcome("", "station ended: " + summary_.Text(true), worst != exit_code::kOk);
    return worst;
  }

 private:
  // Any thread: the ports may have changed, or an update has ended.
  void Wake() { setup_.events.Push({WorkerEvent::Kind::Task, {}, {}}); }

  std::optional<WorkerEvent> NextEvent() {
    const auto now = std::chrono::steady_clock::now();
    if (!stop_ && !paused_ && ports_.AnyWaiting())
      return setup_.events.WaitUntil(now + kRetryPorts);
    if (paused_) return setup_.events.WaitUntil(now + kRetryRecords);
    return setup_.events.Wait();
  }

  // A record that cannot be written stops the station from taking new devices: a line that
  // goes on updating units nobody can account for is worse than a line that waits. Updates
  // already running go on.
  bool RecordsWritable() {
    const bool writable = setup_.records.RetryHeld();
    if (writable == !paused_) return writable;
    paused_ = !writable;
    if (paused_) {
      setup_.printer.Outcome("",
                             "station: no new device until records can be written to " +
                                 setup_.records.ReportPath() + " again",
                             true);
    }
    return writable;
  }

  void Scan() {
    const station::StationPorts::Changes changes = scan_.Scan(ports_, Probe);
    for (const std::string& path : changes.gone) Gone(path);
    for (const serial::PortInfo& port : changes.refused) {
      setup_.printer.Info(Prefix(port), "left alone: " + scan_.Filter().Refusal(port));
    }
    for (const serial::PortInfo& port : changes.waiting) {
      setup_.printer.Info(Prefix(port), "waiting until it can be opened: " +
                                            serial::DescribeState(serial::DiagnosePort(port)));
    }
    for (const serial::PortInfo& port : changes.start) Start(port);
  }

  void RetryWaiting() {
    for (const serial::PortInfo& port : ports_.RetryWaiting(Probe)) Start(port);
  }

  static bool Probe(const serial::PortInfo& port) { return serial::ProbePort(port.devicePath); }

  static std::string Prefix(const std::string& path) { return "[" + PortDisplayName(path) + "] "; }
  static std::string Prefix(const serial::PortInfo& port) { return Prefix(port.devicePath); }

  // A port that went is part of every device's round: said with -v only.
  void Gone(const std::string& path) {
    if (setup_.verbose) setup_.printer.Info(Prefix(path), "gone");
  }

  void Start(const serial::PortInfo& port) {
    WorkerSettings settings = setup_.settings(port.devicePath);
    workers_[port.devicePath] =
        std::make_unique<PortWorker>(std::move(settings), setup_.printer, [this] { Wake(); });
  }

  void StopAll(int status) {
    if (!stop_) stop_ = status;
    for (const auto& [path, worker] : workers_) worker->Stop(*stop_);
  }

  // Takes in the updates that have ended: the tally and the summary.
  void Reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      const PortWorker& worker = *it->second;
      if (!worker.Finished()) {
        ++it;
        continue;
      }
      const int status = worker.Status();
      // A device that lets go of its port as the update ends can be gone before the update is
      // reaped; the scan that saw it go left the word to this end.
      if (ports_.Finished(it->first, status == exit_code::kOk)) Gone(it->first);
      summary_.Add(it->first, status, worker.FailureText());
      it = workers_.erase(it);  // joins its thread
    }
  }

  void ShowTally() {
    const std::string text = StationTallyText(ports_.Tally());
    if (text == shownTally_) return;
    shownTally_ = text;
    setup_.printer.Status(text);
  }

  StationSetup setup_;
  station::PortScan scan_;
  station::StationPorts ports_;
  std::map<std::string, std::unique_ptr<PortWorker>> workers_;  // running or not yet reaped
  UpdatesSummary summary_;
  std::optional<int> stop_;
  std::string shownTally_;
  bool paused_ = false;  // records wait to be written: no new device is taken
  serial::PortWatcher* watcher_ = nullptr;  // while Run runs
};

}  // namespace

int RunStation(StationSetup setup) {
  return Station(std::move(setup)).Run();
}

}  // namespace vexor::flash
