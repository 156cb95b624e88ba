#include "PortWorker.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "AdapterLatency.h"
#include "DeviceErrors.h"
#include "DurationText.h"
#include "ExitCodes.h"
#include "LocalTime.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "PortLink.h"
#include "SessionLoop.h"
#include "SystemErrors.h"
#include "TerminalDisplay.h"
#include "TerminalText.h"
#include "TextCodec.h"
#include "UpdateSession.h"
#include "UpdateTally.h"
#include "Uuid.h"
#include "WorkerStrand.h"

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

// The record's name for how an attempt ended, when its status alone says it.
const char* ResultName(int status) {
  switch (status) {
    case exit_code::kOk:
      return "ok";
    case exit_code::kOpenFailed:
      return "open-failed";
    case exit_code::kDeviceError:
      return "device-error";
    case exit_code::kImageMissing:
      return "image-missing";
    case exit_code::kTimeout:
      return "timeout";
    case exit_code::kIncomplete:
      return "incomplete";
    default:
      return "interrupted";
  }
}

struct Outcome {
  int status;
  std::string text;  // empty: already told
  // The record's name for how the attempt ended ("port-lost", "image-changed"); null: the
  // status's own (ResultName).
  const char* result = nullptr;
  std::optional<int> deviceError = std::nullopt;

  std::string Result() const { return result ? result : ResultName(status); }
};

// The port as the worker's session uses it: the real link, and whether the last message went
// out whole. A write cut short (the port lost in mid-write, or cancelled by a stop) got part of a
// frame to the device at most: its bytes were not served.
class WatchedLink : public PortLink {
 public:
  explicit WatchedLink(std::unique_ptr<PortLink> link) : link_(std::move(link)) {}

  void Write(std::span<const std::uint8_t> bytes) override {
    link_->Write(bytes);
    lastWhole_ = !broken_.load();
  }
  void StartReceiving(LineCallback onLine, LossCallback onLoss) override {
    link_->StartReceiving(std::move(onLine),
                          [this, onLoss = std::move(onLoss)](const serial::PortError& error) {
                            broken_.store(true);
                            onLoss(error);
                          });
  }
  void StopReceiving() override { link_->StopReceiving(); }
  void CancelWrites() override {
    broken_.store(true);
    link_->CancelWrites();
  }

  // The writer's thread: whether the last Write got every byte to the port.
  bool LastWriteWhole() const { return lastWhole_; }

 private:
  std::unique_ptr<PortLink> link_;
  std::atomic<bool> broken_{false};  // lost or cancelled: no write goes out whole any more
  bool lastWhole_ = true;
};

}  // namespace

// One update from the port's open to its end. Its strand is the update session's loop: the
// session's tasks (the device's lines, the port's loss) run on the thread that posts them unless
// the strand is busy; the worker's thread waits in its queue for the operator's wishes and for
// the next deadline (the poll timer, the silence limit), then takes its turn on the strand.
class UpdateRun : public SessionLoop {
 public:
  UpdateRun(const WorkerSettings& settings, Printer& printer, EventQueue& queue)
      : settings_(settings),
        printer_(printer),
        queue_(queue),
        display_(printer, settings.prefix),
        served_(settings.images->Last()),
        tally_(served_->info.total, served_->info.payloadSize) {
    SessionSettings session;
    session.imageFileName = settings.imagePath;
    session.pollInterval = settings.pollInterval;
    session.imageCheck = [this](ImageRequestReader& image) { return CheckServedImage(image); };
    session.openPort = [this](const std::string& path, serial::PortError* error) {
      std::unique_ptr<PortLink> link = OpenSerialLink(path, error);
      if (!link) return link;
      auto watched = std::make_unique<WatchedLink>(std::move(link));
      link_ = watched.get();
      return std::unique_ptr<PortLink>(std::move(watched));
    };
    SessionEvents events;
    events.onDeviceLine = [this](const std::string& line) { OnDeviceLine(line); };
    events.mayHandle = [this](const std::string& line) { return MayHandle(line); };
    events.onLineHandled = [this](const std::string&, const LineResult& result) {
      OnLineHandled(result);
    };
    events.onPortLost = [this](const serial::PortError& error) { OnPortLost(error); };
    session_.emplace(display_, *this, std::move(session), std::move(events));
  }

  // Any thread: Ctrl-C must not wait for a write stuck on a device that takes no data.
  void CancelWrites() { session_->CancelWrites(); }

  const UpdateTally& Tally() const { return tally_; }
  // The adapter's latency timer while the port was open; nothing when unknown.
  std::optional<int> LatencyMs() const { return latencyMs_; }
  // The version of the image this update served (or would have).
  std::shared_ptr<const CheckedImage> Served() const { return served_; }

  // Seconds in each step, once Run() has returned.
  PhaseSeconds Phases() const {
    auto span = [](SteadyClock::time_point from, SteadyClock::time_point to) {
      return std::optional<double>(std::chrono::duration<double>(to - from).count());
    };
    PhaseSeconds phases;
    if (!opened_) return phases;  // the port never opened
    phases.searching = span(*opened_, askedAt_.value_or(endedAt_));
    if (askedAt_) phases.programming = span(*askedAt_, identitySentAt_.value_or(endedAt_));
    if (identitySentAt_) phases.testMode = span(*identitySentAt_, endedAt_);
    return phases;
  }

  // The worker's part: its waits, and what comes of them, each in its turn on the strand. The
  // device's lines are handled by the receiver's thread as they come.
  Outcome Run() {
    const bool opened = strand_.Run([this] {
      if (std::optional<Outcome> failed = Open()) {
        end_ = *failed;
        return false;
      }
      opened_ = lastLine_ = SteadyClock::now();
      return true;
    });
    if (!opened) return *end_;
    for (;;) {
      const std::optional<SteadyClock::time_point> deadline =
          strand_.Run([this]() -> std::optional<SteadyClock::time_point> {
            if (end_) return std::nullopt;
            return Deadline();
          });
      if (!deadline) break;
      std::optional<WorkerEvent> event = queue_.WaitUntil(*deadline);
      strand_.Run([&] {
        if (end_) return;  // the end came meanwhile: nothing more is handled
        if (event) {
          Handle(*event);
        } else {
          Tick(SteadyClock::now());
        }
      });
    }
    strand_.Run([this] { session_->ClosePort(); });  // before the outcome is known outside
    return *end_;
  }

  // SessionLoop. Post: the receiver's thread (or the thread of a write that found the port
  // lost); the rest on whichever thread runs the strand.
  // Work that comes after the end is not done: the worker is about to close the port.
  void Post(Task task) override {
    strand_.Post([this, task = std::move(task)] {
      if (!end_) task();
    });
  }
  void StartTimer(std::chrono::milliseconds interval, Task tick) override {
    pollInterval_ = interval;
    pollTick_ = std::move(tick);
    nextPoll_ = SteadyClock::now() + interval;
  }
  void StopTimer() override { pollTick_ = nullptr; }

 private:
  std::optional<Outcome> Open() {
    const std::string& path = settings_.devicePath;
    session_->ShowPortChoice(EncodeCp1251(path));
    serial::PortError error;
    if (session_->ChoosePort(EncodeCp1251(path), path, &error)) {
      NoteLatency();
      return std::nullopt;
    }
    // The same diagnosis --list-ports gives, from the error of this very open.
    const serial::PortDiagnosis d = serial::DiagnoseFailure(serial::LookUpPort(path), error.code);
    if (d.state == serial::PortState::Gone) return NoSuchPort(path, error.code);
    return Outcome{exit_code::kOpenFailed, "cannot open " + serial::DescribeDiagnosis(d)};
  }

  // The adapter's latency timer with the port open (the open asks the driver for low latency
  // where it can). A timer above 1 ms makes every answer late: said once, whatever the number
  // of ports and attempts, with what to do about it.
  void NoteLatency() {
    latencyMs_ = serial::AdapterLatencyMs(settings_.devicePath);
    const std::optional<std::string> slow =
        serial::SlowLatencyText(latencyMs_, settings_.devicePath);
    if (slow && !settings_.latencyTold->exchange(true)) {
      printer_.Warning(settings_.prefix, "warning: " + settings_.devicePath + ": " + *slow);
    }
  }

  // A name that is no port at all is most often a typing slip: the ports that do exist say
  // what was meant.
  static Outcome NoSuchPort(const std::string& path, int code) {
    std::string found;
    for (const serial::PortInfo& port : serial::EnumeratePorts()) {
      found += (found.empty() ? "" : ", ") + port.devicePath;
    }
    return Outcome{exit_code::kOpenFailed,
                   "cannot open " + path + ": no such port (" + serial::SystemErrorText(code) +
                       "); " +
                       (found.empty() ? "no serial ports found" : "the ports found: " + found)};
  }

  // Until the device's first request only the search limit holds; from then on, the silence
  // limit. Test mode has neither.
  SteadyClock::time_point SilenceDeadline() const {
    return askedAt_ ? lastLine_ + settings_.timeout : *opened_ + settings_.findTimeout;
  }

  SteadyClock::time_point Deadline() const {
    SteadyClock::time_point deadline =
        testMode_ ? SteadyClock::now() + kIdleWait : SilenceDeadline();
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
    if (pollTick_ && printer_.Redraws()) {
      ++polls_;
      printer_.Progress(settings_.prefix, "searching: " + std::to_string(polls_) +
                                              (polls_ == 1 ? " poll" : " polls") + " sent");
    }
    if (testMode_ || now < SilenceDeadline()) return;
    if (askedAt_) {
      return End(exit_code::kTimeout, "no line from the device for " +
                                          SecondsText(settings_.timeout) + " after block " +
                                          std::to_string(lastBlock_));
    }
    End(exit_code::kTimeout, std::string("the device never asked for the image: ") +
                                 (anyLine_ ? "no request" : "no line") + " in " +
                                 SecondsText(settings_.findTimeout));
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
    // Block requests are the bulk of the talk: shown with -v only. In test mode the device's
    // answers are what the operator is there for: shown even with -q.
    // Decoded only when shown: hidden block requests are most lines.
    auto text = [&line] { return "device: " + PrintableText(line); };
    if (testMode_) return printer_.Outcome(settings_.prefix, text(), false);
    if (line.rfind("ASK", 0) == 0 && !settings_.verbose) return;
    printer_.Info(settings_.prefix, text());
  }

  // An update whose firmware was not served whole ends before the identity record: a device
  // told it has everything would run a partial image believing it whole.
  bool MayHandle(const std::string& line) {
    if (end_ || settings_.allowIncomplete || tally_.PayloadComplete()) return true;
    if (!AsksForIdentity(line)) return true;
    End(exit_code::kIncomplete,
        "incomplete: " + tally_.CoverageText() + "; the identity record was not sent");
    return false;
  }

  void OnLineHandled(const LineResult& result) {
    // Only what went out whole was served.
    tally_.Count(result, session_->ImageTotal(), !link_ || link_->LastWriteWhole());
    if (result.outcome == LineOutcome::BlockSent || result.outcome == LineOutcome::ShortRead) {
      lastBlock_ = result.number;
    }
    if (result.stopPolling && !askedAt_) {
      askedAt_ = SteadyClock::now();
      if (polls_ > 0) printer_.DropProgress();  // the search line has said its piece
    }
    switch (result.outcome) {
      case LineOutcome::DeviceError:
        return End({.status = exit_code::kDeviceError,
                    .text = "device error " + std::to_string(result.errorCode) + ": " +
                            PrintableText(result.boxText) + " (" +
                            std::string(MeaningOfDeviceError(result.errorCode).gloss) + ")",
                    .deviceError = result.errorCode});
      case LineOutcome::ImageMissing:
        return End(exit_code::kImageMissing,
                   "image missing at a block request: " + PrintableText(result.boxText) +
                       " (no access to the image file)");
      case LineOutcome::ImageChanged:
        return End({.status = exit_code::kImageMissing,
                    .text = PrintableText(result.boxText),
                    .result = "image-changed"});
      case LineOutcome::ImageRefused:
        return End(exit_code::kImageMissing, PrintableText(result.boxText));
      case LineOutcome::ShortRead:
        // The device waits for a frame that will never come: waiting out its silence would
        // only blame the device for the image's fault.
        return End({.status = exit_code::kImageMissing,
                    .text = "image short read: " + settings_.imagePath + " gave " +
                            std::to_string(result.bytesRead) + " of the " +
                            std::to_string(result.size) + " bytes of block " +
                            std::to_string(result.number) + " (region offset " +
                            std::to_string(static_cast<std::int64_t>(result.number) * result.size) +
                            "): the image ends before the block does",
                    .result = "image-short-read"});
      case LineOutcome::IdentitySent:
        return EnterTestMode();
      default:
        return;
    }
  }

  // The update's first block request found this version of the image: the device gets it, and
  // the record names it. A version not met before is checked now (the file changed since).
  std::string CheckServedImage(ImageRequestReader& image) {
    try {
      served_ = settings_.images->Check(image);
    } catch (const std::exception& error) {
      return EncodeCp1251(error.what());
    }
    tally_ = UpdateTally(served_->info.total, served_->info.payloadSize);
    return "";
  }

  void OnPortLost(const serial::PortError& error) {
    if (!testMode_) {
      return End({.status = exit_code::kTimeout, .text = error.message, .result = "port-lost"});
    }
    printer_.Info(settings_.prefix, error.message);
    End(exit_code::kOk, "");
  }

  void EnterTestMode() {
    if (testMode_) return;  // the device asked again: served, nothing new to say
    identitySentAt_ = SteadyClock::now();
    // The device believes it has everything; whether it was served everything is ours to say.
    // Only --allow-incomplete gets here with a gap: otherwise MayHandle ended the update.
    if (!tally_.PayloadComplete()) {
      printer_.Warning(settings_.prefix, "warning: " + tally_.CoverageText());
    }
    const std::string done =
        "update complete: identity record sent, test mode reached: " + SummaryText();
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

  // What the end of an update says in one line: bytes served, time, the identity record.
  std::string SummaryText() const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - *opened_);
    std::string text =
        std::to_string(tally_.BytesServed()) + " bytes served in " + SecondsText(seconds);
    if (tally_.IdentityTime()) {
      std::string when = LocalTimeText(*tally_.IdentityTime());
      when[10] = ' ';  // "2016-06-02 19:49:30" reads better than the record's ISO form
      text += "; identity " + PrintableText(served_->info.deviceName) + " " + when;
    }
    return text;
  }

  // The first end counts, with all it says; the session's lines still queued behind it are not
  // handled. The worker may be waiting for its next deadline: the end wakes it.
  void End(Outcome outcome) {
    if (end_) return;
    end_ = std::move(outcome);
    endedAt_ = SteadyClock::now();
    queue_.Push({WorkerEvent::Kind::Task, {}, [] {}});
  }
  void End(int status, std::string text) { End(Outcome{status, std::move(text)}); }

  const WorkerSettings& settings_;
  Printer& printer_;
  EventQueue& queue_;
  TerminalDisplay display_;
  std::shared_ptr<const CheckedImage> served_;
  UpdateTally tally_;
  int polls_ = 0;
  std::optional<Outcome> end_;
  bool testMode_ = false;
  bool inputClosed_ = false;
  bool anyLine_ = false;
  std::int32_t lastBlock_ = 0;  // the last block served, for what a silence came after
  std::optional<SteadyClock::time_point> opened_;
  std::optional<SteadyClock::time_point> askedAt_;  // the device's first request: search over
  std::optional<SteadyClock::time_point> identitySentAt_;
  SteadyClock::time_point endedAt_{};
  SteadyClock::time_point lastLine_{};
  std::chrono::milliseconds pollInterval_{0};
  std::optional<int> latencyMs_;
  Task pollTick_;
  SteadyClock::time_point nextPoll_{};
  WorkerStrand strand_;
  WatchedLink* link_ = nullptr;           // the session's open port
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

namespace {

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::optional<UsbIdentity> UsbIdentityOf(const serial::PortInfo& port) {
  if (port.vendorId.empty() && port.productId.empty()) return std::nullopt;
  return UsbIdentity{port.vendorId, port.productId, port.serialNumber, port.manufacturer,
                     port.product};
}

}  // namespace

void PortWorker::Run() {
  UpdateRecord record;
  record.time = UtcTimeText(std::chrono::system_clock::now());
  const SteadyClock::time_point started = SteadyClock::now();
  // Asked before the update: a port unplugged in mid-update is no longer in the system's list.
  // Only for a record: the look-up reads the system's whole list of ports.
  if (settings_.onRecord) record.usb = UsbIdentityOf(serial::LookUpPort(settings_.devicePath));
  Outcome outcome{exit_code::kOk, ""};
  std::shared_ptr<const CheckedImage> served;
  {
    UpdateRun run(settings_, printer_, queue_);
    {
      std::lock_guard lock(runMutex_);
      run_ = &run;
      if (stopped_) run.CancelWrites();
    }
    outcome = run.Run();
    const UpdateTally& tally = run.Tally();
    record.latencyMs = run.LatencyMs();
    record.requests = tally.Requests();
    record.bytesServed = tally.BytesServed();
    record.payloadComplete = tally.PayloadComplete();
    record.identityTime = tally.IdentityTime();
    served = run.Served();
    record.phases = run.Phases();
    std::lock_guard lock(runMutex_);
    run_ = nullptr;
  }  // the receiver stopped and the port closed before the outcome is known outside
  if (!outcome.text.empty()) {
    printer_.Outcome(settings_.prefix, outcome.text, outcome.status != exit_code::kOk);
  }
  if (settings_.onRecord) {
    record.station = settings_.station;
    record.port = settings_.devicePath;
    record.image = AbsolutePath(served->path);
    record.description = served->info.description;
    record.regionBytes = served->info.total;
    record.regionSha256 = served->regionSha256;
    record.seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    record.result = outcome.Result();
    record.deviceError = outcome.deviceError;
    record.exitStatus = outcome.status;
    record.id = RandomUuid();
    record.vexorVersion = VEXOR_VERSION;
    if (outcome.status != exit_code::kOk) {
      record.reason = outcome.text.empty() ? record.result : outcome.text;
    }
    record.identityUtcOffset = LocalUtcOffsetMinutes();
    settings_.onRecord(record);
  }
  if (outcome.status != exit_code::kOk) {
    failure_ = outcome.deviceError ? "device error " + std::to_string(*outcome.deviceError)
                                   : outcome.Result();
    std::replace(failure_.begin(), failure_.end(), '-', ' ');
  }
  status_.store(outcome.status);
  finished_.store(true);
  if (onFinished_) onFinished_();
}

}  // namespace vexor::flash
