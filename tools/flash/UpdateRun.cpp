#include "UpdateRun.h"

#include <algorithm>
#include <string>

#include "AdapterLatency.h"
#include "ExitCodes.h"
#include "ImageTrust.h"
#include "TerminalText.h"
#include "PortLink.h"
#include "SerialLink.h"
#include "TextCodec.h"

namespace vexor::flash {
namespace {

// How long a wait may last when nothing is due (test mode has no silence limit).
constexpr std::chrono::hours kIdleWait{1};

}  // namespace

UpdateRun::UpdateRun(const WorkerSettings& settings, Printer& printer,
                     DeadlineScheduler& scheduler)
    : settings_(settings),
      scheduler_(scheduler),
      report_(printer, settings.prefix, settings.devicePath, settings.verbose, settings.story),
      display_(printer, settings.prefix, settings.devicePath, settings.story),
      served_(settings.images->Last()),
      tally_(served_->info.total, served_->info.payloadSize) {
  SessionSettings session;
  session.imageFileName = served_->path;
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

void UpdateRun::Start(std::function<void()> ended) {
  ended_ = std::move(ended);
  const bool open = strand_.Run([this] {
    if (!Open()) return false;
    turns_ = scheduler_.Add([this](SteadyClock::time_point) { return Turn(); });
    return true;
  });
  if (!open) ended_();
}

void UpdateRun::Wish(WorkerEvent wish) {
  wishes_.Push(std::move(wish));
  // Before the port is open there is nothing to wake: the first turn comes right after it.
  if (const DeadlineScheduler::Id turns = turns_.load()) scheduler_.Wake(turns);
}

void UpdateRun::Close() {
  strand_.Run([this] { session_->ClosePort(); });
}

PhaseSeconds UpdateRun::Phases() const {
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

// Work that comes after the end is not done: the port is about to be closed.
void UpdateRun::Post(Task task) {
  strand_.Post([this, task = std::move(task)] {
    if (end_) return;
    task();
    WakeForAnEarlierDeadline();
  });
}

// A device line can bring the deadline forward (the search limit gives way to a shorter
// silence limit): the scheduler, asleep until the later one, is told.
void UpdateRun::WakeForAnEarlierDeadline() {
  if (end_ || !opened_) return;
  const SteadyClock::time_point deadline = Deadline();
  if (deadline >= scheduledFor_) return;
  scheduledFor_ = deadline;
  scheduler_.WakeBy(turns_.load(), deadline);
}

void UpdateRun::StartTimer(std::chrono::milliseconds interval, Task tick) {
  pollInterval_ = interval;
  pollTick_ = std::move(tick);
  nextPoll_ = SteadyClock::now() + interval;
}

// Step 1 as the window shows it, then the port's open; false (and the end) when it failed.
bool UpdateRun::Open() {
  const std::string& path = settings_.devicePath;
  session_->ShowPortChoice(EncodeCp1251(path));
  serial::PortError error;
  if (!session_->ChoosePort(EncodeCp1251(path), path, &error)) {
    End(OpenFailed(path, error));
    return false;
  }
  NoteLatency();
  opened_ = lastLine_ = SteadyClock::now();
  return true;
}

// The adapter's latency timer with the port open (the open asks the driver for low latency
// where it can). A timer above 1 ms makes every answer late: said once, whatever the number of
// ports and attempts, with what to do about it.
void UpdateRun::NoteLatency() {
  latencyMs_ = serial::AdapterLatencyMs(settings_.devicePath);
  const std::optional<std::string> slow = serial::SlowLatencyText(latencyMs_, settings_.devicePath);
  if (slow && !settings_.latencyTold->exchange(true)) {
    report_.Warning(settings_.devicePath + ": " + *slow);
  }
}

// The scheduler's turn: the operator's wishes in arrival order, then the deadline's tick when
// it has come, each on the strand; then the next deadline, or nothing once the end is reached.
std::optional<UpdateRun::SteadyClock::time_point> UpdateRun::Turn() {
  while (std::optional<WorkerEvent> wish = wishes_.TryTake()) {
    strand_.Run([&] {
      if (!end_) Handle(*wish);  // the end came meanwhile: nothing more is handled
    });
  }
  const std::optional<SteadyClock::time_point> next =
      strand_.Run([this]() -> std::optional<SteadyClock::time_point> {
        if (!end_) {
          const SteadyClock::time_point now = SteadyClock::now();
          if (now >= Deadline()) Tick(now);
        }
        if (end_) return std::nullopt;
        scheduledFor_ = Deadline();
        return scheduledFor_;
      });
  if (!next) ended_();
  return next;
}

// Until the device's first request only the search limit holds; from then on, the silence
// limit. Test mode has neither.
UpdateRun::SteadyClock::time_point UpdateRun::SilenceDeadline() const {
  return askedAt_ ? lastLine_ + settings_.timeout : *opened_ + settings_.findTimeout;
}

UpdateRun::SteadyClock::time_point UpdateRun::Deadline() const {
  SteadyClock::time_point deadline = testMode_ ? SteadyClock::now() + kIdleWait : SilenceDeadline();
  if (pollTick_) deadline = std::min(deadline, nextPoll_);
  return deadline;
}

void UpdateRun::Tick(SteadyClock::time_point now) {
  if (pollTick_ && now >= nextPoll_) {
    // A late tick does not bring a burst of polls to catch up.
    nextPoll_ = std::max(nextPoll_ + pollInterval_, now);
    Task tick = pollTick_;
    tick();
  }
  if (pollTick_) report_.Searching();
  if (testMode_ || now < SilenceDeadline()) return;
  End(askedAt_ ? WentSilent(settings_.timeout, Reached())
               : NeverAsked(anyLine_, settings_.findTimeout));
}

void UpdateRun::Handle(WorkerEvent& event) {
  switch (event.kind) {
    case WorkerEvent::Kind::Task:  // the main thread's kind, never a wish
      return;
    case WorkerEvent::Kind::Stop:
      if (!testMode_) return End(Stopped(event.status, Reached()));
      report_.TestModeEnded(StopText(event.status));
      return End(Completed());
    case WorkerEvent::Kind::Ask:
      if (testMode_) session_->Ask();
      return;
    case WorkerEvent::Kind::EndInput:
      inputClosed_ = true;
      return EndTestModeAtEndOfInput();
  }
}

void UpdateRun::OnDeviceLine(const std::string& line) {
  lastLine_ = SteadyClock::now();
  anyLine_ = true;
  report_.DeviceLine(line, testMode_);
}

// An update whose firmware was not served whole ends before the identity record: a device told
// it has everything would run a partial image believing it whole.
bool UpdateRun::MayHandle(const std::string& line) {
  if (end_ || settings_.allowIncomplete || tally_.PayloadComplete()) return true;
  if (!AsksForIdentity(line)) return true;
  End(Incomplete(tally_.CoverageText()));
  return false;
}

void UpdateRun::OnLineHandled(const LineResult& result) {
  // Only what went out whole was served.
  tally_.Count(result, session_->ImageTotal(), !link_ || link_->LastWriteWhole());
  if (result.outcome == LineOutcome::BlockSent || result.outcome == LineOutcome::ShortRead) {
    lastBlock_ = result.number;
  }
  if (result.stopPolling && !askedAt_) {
    askedAt_ = SteadyClock::now();
    report_.SearchOver();
  }
  ReportProgress();
  if (result.outcome == LineOutcome::ImageRefused && untrusted_) {
    return End(Untrusted(PrintableText(result.boxText)));
  }
  if (std::optional<UpdateOutcome> end = OutcomeOfLine(result, served_->path)) {
    return End(std::move(*end));
  }
  if (result.outcome == LineOutcome::IdentitySent) EnterTestMode();
}

void UpdateRun::ReportProgress() {
  if (!settings_.onProgress || !askedAt_) return;
  const std::int64_t total = tally_.Total();
  const int percent = total > 0 ? static_cast<int>(tally_.BytesServed() * 100 / total) : 0;
  if (percent == reportedPercent_) return;
  reportedPercent_ = percent;
  settings_.onProgress(percent);
}

// The update's first block request found this version of the image: the device gets it, and
// the record names it. A version not met before is checked now (the file changed since), and
// with trust configured it must pass that check before a byte of it is served.
std::string UpdateRun::CheckServedImage(ImageRequestReader& image) {
  try {
    served_ = settings_.images->Check(image);
  } catch (const UntrustedImage& refused) {
    untrusted_ = true;
    if (refused.Image()) served_ = refused.Image();
    return EncodeCp1251(refused.what());
  } catch (const std::exception& error) {
    return EncodeCp1251(error.what());
  }
  tally_ = UpdateTally(served_->info.total, served_->info.payloadSize);
  return "";
}

void UpdateRun::OnPortLost(const serial::PortError& error) {
  if (!testMode_) return End(PortLost(settings_.devicePath, error));
  report_.PortGoneInTestMode(PortLostText(settings_.devicePath, error));
  End(Completed());
}

void UpdateRun::EnterTestMode() {
  if (testMode_) return;  // the device asked again: served, nothing new to say
  identitySentAt_ = SteadyClock::now();
  // The device believes it has everything; whether it was served everything is ours to say.
  // Only --allow-incomplete gets here with a gap: otherwise MayHandle ended the update.
  if (!tally_.PayloadComplete()) report_.Warning(tally_.CoverageText());
  UpdateOutcome done = Completed(
      tally_, *served_,
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - *opened_));
  if (!settings_.testMode) return End(std::move(done));
  report_.TestModeReached(done);
  testMode_ = true;
  EndTestModeAtEndOfInput();
}

std::string UpdateRun::Reached() const {
  return ReachedText(askedAt_.has_value(), lastBlock_, tally_);
}

void UpdateRun::EndTestModeAtEndOfInput() {
  if (!testMode_ || !inputClosed_) return;
  report_.TestModeEnded("end of input");
  End(Completed());
}

// The first end counts, with all it says; the session's lines still queued behind it are not
// handled. The scheduler may be asleep until this run's next deadline: the end wakes it.
void UpdateRun::End(UpdateOutcome outcome) {
  if (end_) return;
  end_ = std::move(outcome);
  endedAt_ = SteadyClock::now();
  if (const DeadlineScheduler::Id turns = turns_.load()) scheduler_.Wake(turns);
}

}  // namespace vexor::flash
