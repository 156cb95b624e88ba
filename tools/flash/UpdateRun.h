// One update from the port's open to its end. Its strand is the update session's loop: the
// session's tasks (the device's lines, the port's loss) run on the thread that posts them unless
// the strand is busy; the process's DeadlineScheduler brings the operator's wishes and the next
// deadline (the poll timer, the silence limit) and takes its turn on the strand for them.
// How it ends is an UpdateOutcome; what it says on the way, its RunReport.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "CheckedImage.h"
#include "DeadlineScheduler.h"
#include "EventQueue.h"
#include "Printer.h"
#include "RunReport.h"
#include "SessionLoop.h"
#include "TerminalDisplay.h"
#include "UpdateOutcome.h"
#include "UpdateRecord.h"
#include "UpdateSession.h"
#include "UpdateTally.h"
#include "WatchedLink.h"
#include "WorkerSettings.h"
#include "WorkerStrand.h"

namespace vexor::flash {

class UpdateRun : public SessionLoop {
 public:
  UpdateRun(const WorkerSettings& settings, Printer& printer, DeadlineScheduler& scheduler);

  // Any thread: Ctrl-C must not wait for a write stuck on a device that takes no data.
  void CancelWrites() { session_->CancelWrites(); }

  // A slow step on the scheduler's thread: the port's open. From then on the scheduler brings
  // the wishes and the deadlines, each in its turn on the strand, while the receiver's thread
  // handles the device's lines as they come. `ended` is called on the scheduler's thread once
  // the update has ended (the open failed, or the end was reached); the port is still open.
  void Start(std::function<void()> ended);
  // Any thread: an operator's wish (Stop, Ask, EndInput), handled in arrival order.
  void Wish(WorkerEvent wish);
  // After `ended`: the port's close, the receiver stopped with it.
  void Close();
  const UpdateOutcome& Outcome() const { return *end_; }

  const UpdateTally& Tally() const { return tally_; }
  // The adapter's latency timer while the port was open; nothing when unknown.
  std::optional<int> LatencyMs() const { return latencyMs_; }
  // The version of the image this update served (or would have, or refused).
  std::shared_ptr<const CheckedImage> Served() const { return served_; }
  // Seconds in each step, once Run() has returned.
  PhaseSeconds Phases() const;

  // SessionLoop. Post: the receiver's thread (or the thread of a write that found the port
  // lost); the rest on whichever thread runs the strand.
  void Post(Task task) override;
  void StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void StopTimer() override { pollTick_ = nullptr; }

 private:
  using SteadyClock = std::chrono::steady_clock;

  bool Open();
  void NoteLatency();
  std::optional<SteadyClock::time_point> Turn();
  void WakeForAnEarlierDeadline();
  SteadyClock::time_point SilenceDeadline() const;
  SteadyClock::time_point Deadline() const;
  void Tick(SteadyClock::time_point now);
  void Handle(WorkerEvent& event);
  void OnDeviceLine(const std::string& line);
  bool MayHandle(const std::string& line);
  void OnLineHandled(const LineResult& result);
  void ReportProgress();
  std::string CheckServedImage(ImageRequestReader& image);
  void OnPortLost(const serial::PortError& error);
  void EnterTestMode();
  void EndTestModeAtEndOfInput();
  std::string Reached() const;
  void End(UpdateOutcome outcome);

  const WorkerSettings& settings_;
  DeadlineScheduler& scheduler_;
  std::atomic<DeadlineScheduler::Id> turns_{0};  // set once the port is open
  std::function<void()> ended_;
  EventQueue wishes_;  // the operator's, taken in the scheduler's turns
  // The deadline last given to the scheduler.
  SteadyClock::time_point scheduledFor_ = SteadyClock::time_point::max();
  RunReport report_;
  TerminalDisplay display_;
  std::shared_ptr<const CheckedImage> served_;
  UpdateTally tally_;
  std::optional<UpdateOutcome> end_;
  bool testMode_ = false;
  bool inputClosed_ = false;
  bool anyLine_ = false;
  bool untrusted_ = false;  // the image check refused the image as untrusted
  int reportedPercent_ = -1;   // the last share told to onProgress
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

}  // namespace vexor::flash
