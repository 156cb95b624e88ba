#include "PortWorker.h"

#include <memory>
#include <optional>

#include "DeviceErrors.h"
#include "DurationText.h"
#include "ExitCodes.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "SessionLoop.h"
#include "SystemErrors.h"
#include "TerminalDisplay.h"
#include "TerminalText.h"
#include "TextCodec.h"
#include "Texts.h"
#include "UpdateSession.h"

namespace vexor::flash {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a wait may last when nothing is due (test mode has no silence limit).
constexpr std::chrono::hours kIdleWait{1};

// Why the program was asked to stop, from the status it will end with.
std::string StopText(int status) {
  switch (status) {
    case exit_code::kHungUp:
      return "stopped: the terminal hung up (SIGHUP)";
    case exit_code::kTerminated:
      return "stopped: asked to end (SIGTERM)";
    default:
      return "interrupted";
  }
}

struct Outcome {
  int status;
  std::string text;  // empty: already told
};

}  // namespace

// One update from the port's open to its end, on the worker's thread, which it lends to the
// update session as its loop: the session's tasks arrive in the worker's queue, and its poll
// timer is a deadline of the wait.
class UpdateRun : public SessionLoop {
 public:
  UpdateRun(const WorkerSettings& settings, Printer& printer, EventQueue& queue)
      : settings_(settings), printer_(printer), queue_(queue), display_(printer, settings.prefix) {
    SessionSettings session;
    session.imageFileName = settings.imagePath;
    session.pollInterval = settings.pollInterval;
    SessionEvents events;
    events.onDeviceLine = [this](const std::string& line) { OnDeviceLine(line); };
    events.onLineHandled = [this](const std::string&, const LineResult& result) {
      OnLineHandled(result);
    };
    events.onPortLost = [this](const serial::PortError& error) { OnPortLost(error); };
    session_.emplace(display_, *this, std::move(session), std::move(events));
  }

  // Any thread: Ctrl-C must not wait for a write stuck on a device that takes no data.
  void CancelWrites() { session_->CancelWrites(); }

  Outcome Run() {
    if (std::optional<Outcome> failed = Open()) return *failed;
    lastLine_ = SteadyClock::now();
    while (!end_) {
      std::optional<WorkerEvent> event = queue_.WaitUntil(Deadline());
      if (event) {
        Handle(*event);
      } else {
        Tick(SteadyClock::now());
      }
    }
    session_->ClosePort();  // before the outcome is known outside
    return *end_;
  }

  // SessionLoop, on the worker's thread but for Post.
  void Post(Task task) override { queue_.Push({WorkerEvent::Kind::Task, {}, std::move(task)}); }
  void StartTimer(std::chrono::milliseconds interval, Task tick) override {
    pollInterval_ = interval;
    pollTick_ = std::move(tick);
    nextPoll_ = SteadyClock::now() + interval;
  }
  void StopTimer() override { pollTick_ = nullptr; }

 private:
  std::optional<Outcome> Open() {
    const std::string& path = settings_.devicePath;
    display_.SetLabelText(std::string(texts::kSelectPort) + ": " + EncodeCp1251(path));
    display_.SetPanelText(texts::kStep1);
    serial::PortError error;
    if (session_->ChoosePort(EncodeCp1251(path), path, &error)) return std::nullopt;
    // The same diagnosis --list-ports gives, from the error of this very open.
    const serial::PortDiagnosis d = serial::DiagnoseFailure(serial::LookUpPort(path), error.code);
    if (d.state == serial::PortState::Gone) return NoSuchPort(path, error.code);
    return Outcome{exit_code::kUsage, "cannot open " + serial::DescribeDiagnosis(d)};
  }

  // A name that is no port at all is most often a typing slip: the ports that do exist say
  // what was meant.
  static Outcome NoSuchPort(const std::string& path, int code) {
    std::string found;
    for (const serial::PortInfo& port : serial::EnumeratePorts()) {
      found += (found.empty() ? "" : ", ") + port.devicePath;
    }
    return Outcome{exit_code::kUsage,
                   "cannot open " + path + ": no such port (" + serial::SystemErrorText(code) +
                       "); " +
                       (found.empty() ? "no serial ports found" : "the ports found: " + found)};
  }

  SteadyClock::time_point Deadline() const {
    SteadyClock::time_point deadline =
        testMode_ ? SteadyClock::now() + kIdleWait : lastLine_ + settings_.timeout;
    if (pollTick_) deadline = std::min(deadline, nextPoll_);
    return deadline;
  }

  void Tick(SteadyClock::time_point now) {
    if (pollTick_ && now >= nextPoll_) {
      // A late tick does not bring a burst of polls to catch up.
      nextPoll_ = std::max(nextPoll_ + pollInterval_, now);
      Task tick = pollTick_;
      tick();
    }
    if (testMode_ || now < lastLine_ + settings_.timeout) return;
    const std::string limit = SecondsText(settings_.timeout);
    End(exit_code::kTimeout, anyLine_ ? "no line from the device for " + limit
                                      : "the device never answered: no line in " + limit);
  }

  void Handle(WorkerEvent& event) {
    switch (event.kind) {
      case WorkerEvent::Kind::Task:
        event.task();
        return;
      case WorkerEvent::Kind::Stop:
        if (!testMode_) return End(event.status, StopText(event.status));
        printer_.Info(settings_.prefix, "test mode ended: " + StopText(event.status));
        return End(exit_code::kOk, "");
      case WorkerEvent::Kind::Ask:
        if (testMode_) session_->Ask();
        return;
      case WorkerEvent::Kind::EndInput:
        inputClosed_ = true;
        return EndTestModeAtEndOfInput();
    }
  }

  void OnDeviceLine(const std::string& line) {
    lastLine_ = SteadyClock::now();
    anyLine_ = true;
    printer_.Info(settings_.prefix, "device: " + PrintableText(line));
  }

  void OnLineHandled(const LineResult& result) {
    switch (result.outcome) {
      case LineOutcome::DeviceError:
        return End(exit_code::kDeviceError,
                   "device error " + std::to_string(result.errorCode) + ": " +
                       PrintableText(result.boxText) + " (" +
                       std::string(MeaningOfDeviceError(result.errorCode).gloss) + ")");
      case LineOutcome::ImageMissing:
        return End(exit_code::kImageMissing,
                   "image missing at a block request: " + PrintableText(result.boxText) +
                       " (no access to the image file)");
      case LineOutcome::IdentitySent:
        return EnterTestMode();
      default:
        return;
    }
  }

  void OnPortLost(const serial::PortError& error) {
    if (!testMode_) return End(exit_code::kTimeout, error.message);
    printer_.Info(settings_.prefix, error.message);
    End(exit_code::kOk, "");
  }

  void EnterTestMode() {
    if (testMode_) return;  // the device asked again: served, nothing new to say
    const std::string done = "update complete: identity record sent, test mode reached";
    if (!settings_.testMode) return End(exit_code::kOk, done);
    printer_.Outcome(settings_.prefix, done, false);
    testMode_ = true;
    printer_.Info(settings_.prefix,
                  "test mode: Enter sends the ask byte 0x69; end of input or Ctrl-C ends");
    EndTestModeAtEndOfInput();
  }

  void EndTestModeAtEndOfInput() {
    if (!testMode_ || !inputClosed_) return;
    printer_.Info(settings_.prefix, "test mode ended: end of input");
    End(exit_code::kOk, "");
  }

  // The first end counts; the session's lines still queued behind it are not handled.
  void End(int status, std::string text) {
    if (!end_) end_ = Outcome{status, std::move(text)};
  }

  const WorkerSettings& settings_;
  Printer& printer_;
  EventQueue& queue_;
  TerminalDisplay display_;
  std::optional<Outcome> end_;
  bool testMode_ = false;
  bool inputClosed_ = false;
  bool anyLine_ = false;
  SteadyClock::time_point lastLine_{};
  std::chrono::milliseconds pollInterval_{0};
  Task pollTick_;
  SteadyClock::time_point nextPoll_{};
  std::optional<UpdateSession> session_;  // last: goes first, with its port and receiver
};

PortWorker::PortWorker(WorkerSettings settings, Printer& printer, std::function<void()> onFinished)
    : settings_(std::move(settings)),
      printer_(printer),
      onFinished_(std::move(onFinished)),
      thread_([this] { Run(); }) {}

PortWorker::~PortWorker() {
  if (!finished_.load()) Stop();
  // jthread joins on destruction.
}

void PortWorker::Stop(int status) {
  queue_.Push({WorkerEvent::Kind::Stop, {}, {}, status});
  std::lock_guard lock(runMutex_);
  stopped_ = true;
  if (run_) run_->CancelWrites();
}

void PortWorker::Run() {
  Outcome outcome{exit_code::kOk, ""};
  {
    UpdateRun run(settings_, printer_, queue_);
    {
      std::lock_guard lock(runMutex_);
      run_ = &run;
      if (stopped_) run.CancelWrites();
    }
    outcome = run.Run();
    std::lock_guard lock(runMutex_);
    run_ = nullptr;
  }  // the receiver stopped and the port closed before the outcome is known outside
  if (!outcome.text.empty()) {
    printer_.Outcome(settings_.prefix, outcome.text, outcome.status != exit_code::kOk);
  }
  status_.store(outcome.status);
  finished_.store(true);
  if (onFinished_) onFinished_();
}

}  // namespace vexor::flash
