#include "PortWorker.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "ExitCodes.h"
#include "LineHandler.h"
#include "Messages.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "Receiver.h"
#include "SerialPort.h"
#include "TerminalDisplay.h"
#include "TerminalText.h"
#include "TextCodec.h"
#include "Texts.h"

namespace vexor::flash {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait may last when nothing is due (test mode has no silence limit).
constexpr std::chrono::hours kIdleWait{1};

std::string SecondsText(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

// What sysfs knows of the port, for the diagnosis of a failed open; just the path otherwise.
serial::PortInfo PortInfoOf(const std::string& devicePath) {
  for (serial::PortInfo& port : serial::EnumerateSysfsPorts()) {
    if (port.devicePath == devicePath) return port;
  }
  serial::PortInfo port;
  port.name = devicePath;
  port.devicePath = devicePath;
  return port;
}

struct Outcome {
  int status;
  std::string text;  // empty: already told
};

// One update from the port's open to its end. Lives on the worker's thread.
class UpdateSession {
 public:
  UpdateSession(const WorkerSettings& settings, Printer& printer, EventQueue& queue,
                WriteCanceller& canceller)
      : settings_(settings),
        printer_(printer),
        queue_(queue),
        canceller_(canceller),
        display_(printer, settings.prefix) {}
  ~UpdateSession() { canceller_.Detach(); }  // before the port closes
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  Outcome Run() {
    if (std::optional<Outcome> failed = Open()) return *failed;
    StartSearching();
    for (;;) {
      std::optional<WorkerEvent> event = queue_.WaitUntil(Deadline());
      std::optional<Outcome> end = event ? Handle(*event) : Tick(Clock::now());
      if (end) return *end;
    }
  }

 private:
  std::optional<Outcome> Open() {
    const std::string& path = settings_.devicePath;
    display_.SetLabelText(std::string(texts::kSelectPort) + ": " + EncodeCp1251(path));
    display_.SetPanelText(texts::kStep1);
    serial::PortError error;
    port_ = serial::SerialPort::Open(path, &error);
    if (!port_) {
      // The same diagnosis --list-ports gives, from the errno of this very open.
      serial::PortDiagnosis d = serial::DiagnoseFailure(PortInfoOf(path), error.code);
      return Outcome{exit_code::kUsage, "cannot open " + serial::DescribeDiagnosis(d)};
    }
    canceller_.Attach(*port_);
    handler_.emplace(display_, *port_, settings_.imagePath);
    try {
      receiver_ = std::make_unique<serial::TMyThread>(
          *port_,
          [this](std::string line) {
            queue_.Push({WorkerEvent::Kind::Line, line});
          },
          [this](const serial::PortError& lost) {
            queue_.Push({WorkerEvent::Kind::Lost, lost.message});
          });
    } catch (const std::system_error& failure) {
      return Outcome{exit_code::kUsage, "cannot start reading " + path + ": " + failure.what()};
    }
    return std::nullopt;
  }

  // What the window does when the operator picks the port: the pie, the polls, step 2.
  void StartSearching() {
    display_.SetLabelText(std::string(texts::kSearchingDevice) +
                          EncodeCp1251(settings_.devicePath));
    display_.SetGaugeKind(GaugeKind::gkPie);
    display_.SetGaugeShowText(false);
    display_.SetGaugeVisible(true);
    display_.EnableTimer();
    display_.SetPanelText(texts::kStep2);
    lastLine_ = Clock::now();
    nextPoll_ = lastLine_ + settings_.pollInterval;
  }

  Clock::time_point Deadline() const {
    Clock::time_point deadline =
        testMode_ ? Clock::now() + kIdleWait : lastLine_ + settings_.timeout;
    if (display_.TimerEnabled()) deadline = std::min(deadline, nextPoll_);
    return deadline;
  }

  std::optional<Outcome> Tick(Clock::time_point now) {
    if (display_.TimerEnabled() && now >= nextPoll_) {
      SendPoll(*port_);
      // A late tick does not bring a burst of polls to catch up.
      nextPoll_ = std::max(nextPoll_ + settings_.pollInterval, now);
    }
    if (testMode_ || now < lastLine_ + settings_.timeout) return std::nullopt;
    const std::string limit = SecondsText(settings_.timeout);
    return Outcome{exit_code::kTimeout, anyLine_
                                            ? "no line from the device for " + limit
                                            : "the device never answered: no line in " + limit};
  }

  std::optional<Outcome> Handle(const WorkerEvent& event) {
    switch (event.kind) {
      case WorkerEvent::Kind::Line:
        return HandleLine(event.text);
      case WorkerEvent::Kind::Lost:
        if (!testMode_) return Outcome{exit_code::kTimeout, event.text};
        printer_.Info(settings_.prefix, event.text);
        return Outcome{exit_code::kOk, ""};
      case WorkerEvent::Kind::Stop:
        if (!testMode_) return Outcome{exit_code::kInterrupted, "interrupted"};
        printer_.Info(settings_.prefix, "test mode ended: interrupted");
        return Outcome{exit_code::kOk, ""};
      case WorkerEvent::Kind::Ask:
        if (testMode_) SendAsk(*port_);
        return std::nullopt;
      case WorkerEvent::Kind::EndInput:
        inputClosed_ = true;
        return EndTestModeAtEndOfInput();
    }
    return std::nullopt;
  }

  std::optional<Outcome> EndTestModeAtEndOfInput() {
    if (!testMode_ || !inputClosed_) return std::nullopt;
    printer_.Info(settings_.prefix, "test mode ended: end of input");
    return Outcome{exit_code::kOk, ""};
  }

  std::optional<Outcome> HandleLine(const std::string& line) {
    lastLine_ = Clock::now();
    anyLine_ = true;
    printer_.Info(settings_.prefix, "device: " + PrintableText(line));
    const LineResult result = handler_->Obrab(line);
    switch (result.outcome) {
      case LineOutcome::DeviceError:
        return Outcome{exit_code::kDeviceError, "device error " + std::to_string(result.errorCode) +
                                                    ": " + display_.BoxText() + " (" +
                                                    DeviceErrorGloss(result.errorCode) + ")"};
      case LineOutcome::ImageMissing:
        return Outcome{exit_code::kImageMissing,
                       "image missing at a block request: " + display_.BoxText() +
                           " (no access to the image file)"};
      case LineOutcome::IdentitySent:
        return EnterTestMode();
      default:
        return std::nullopt;
    }
  }

  std::optional<Outcome> EnterTestMode() {
    if (testMode_) return std::nullopt;  // the device asked again: served, nothing new to say
    const std::string done = "update complete: identity record sent, test mode reached";
    if (!settings_.testMode) return Outcome{exit_code::kOk, done};
    printer_.Outcome(settings_.prefix, done, false);
    testMode_ = true;
    printer_.Info(settings_.prefix,
                  "test mode: Enter sends the ask byte 0x69; end of input or Ctrl-C ends");
    return EndTestModeAtEndOfInput();
  }

  const WorkerSettings& settings_;
  Printer& printer_;
  EventQueue& queue_;
  WriteCanceller& canceller_;
  TerminalDisplay display_;
  std::unique_ptr<serial::SerialPort> port_;
  std::optional<LineHandler> handler_;
  std::unique_ptr<serial::TMyThread> receiver_;  // after the port: stopped before it closes
  bool testMode_ = false;
  bool inputClosed_ = false;
  bool anyLine_ = false;
  Clock::time_point lastLine_{};
  Clock::time_point nextPoll_{};
};

}  // namespace

void WriteCanceller::Attach(serial::SerialPort& port) {
  std::lock_guard lock(mutex_);
  port_ = &port;
  if (cancelled_) port_->CancelWrites();
}

void WriteCanceller::Detach() {
  std::lock_guard lock(mutex_);
  port_ = nullptr;
}

void WriteCanceller::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (port_) port_->CancelWrites();
}

std::string DeviceErrorGloss(int code) {
  switch (code) {
    case 1:
      return "model mismatch";
    case 2:
      return "number mismatch";
    case 11:
      return "data integrity violated";
    default:
      return "unknown error";
  }
}

PortWorker::PortWorker(WorkerSettings settings, Printer& printer, std::function<void()> onFinished)
    : settings_(std::move(settings)),
      printer_(printer),
      onFinished_(std::move(onFinished)),
      thread_([this] { Run(); }) {}

PortWorker::~PortWorker() {
  if (!finished_.load()) Stop();
  // jthread joins on destruction.
}

void PortWorker::Run() {
  Outcome outcome{exit_code::kOk, ""};
  {
    UpdateSession session(settings_, printer_, queue_, canceller_);
    outcome = session.Run();
  }  // the receiver stopped and the port closed before the outcome is known outside
  if (!outcome.text.empty()) {
    printer_.Outcome(settings_.prefix, outcome.text, outcome.status != exit_code::kOk);
  }
  status_.store(outcome.status);
  finished_.store(true);
  if (onFinished_) onFinished_();
}

}  // namespace vexor::flash
