// One port's update: the run (UpdateRun.h), then its last line and its record. Stop() reaches the
// run from any thread.
//
// A worker has no thread of its own. The session's loop is a strand shared by the receiver's
// thread and the process's one DeadlineScheduler thread: a device line is handled on the
// receiver's thread as it arrives, the deadlines and the operator's wishes on the scheduler's,
// one at a time and in order, so the handler and the port each have one user at a time, as in
// the window.
//
// The port's open and close, with the last line and the record after it, are the scheduler's
// slow steps. A thread of their own would give each port a second thread again, if only for a
// while; the receiver does not exist before the open and cannot wait for its own end at the
// close; the owner's thread (a window's, the console's) must not wait on a driver. On the
// scheduler's thread a slow open or close holds up no device line (the receivers handle those),
// and the scheduler runs every turn that falls due before it takes the next slow step, so another
// port's wishes and deadlines wait for that one open or close at most.
// A poll is written in its turn: a device that takes no data holds the other ports' turns until
// the write gives up (the port's stall limit) or Stop cancels it, not their device lines.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AttemptRecord.h"
#include "DeadlineScheduler.h"
#include "EventQueue.h"
#include "ExitCodes.h"
#include "Printer.h"
#include "WorkerSettings.h"

namespace vexor::flash {

class UpdateRun;

class PortWorker {
 public:
  // The update starts on `scheduler`, which outlives the worker. onFinished is called on the
  // scheduler's thread when the update has ended and the port is closed; Status() is then final.
  PortWorker(WorkerSettings settings, Printer& printer, DeadlineScheduler& scheduler,
             std::function<void()> onFinished);
  // Asks the update to stop (when still running) and waits for its end. Not on the scheduler's
  // thread (onFinished included): it would wait for itself.
  ~PortWorker();
  PortWorker(const PortWorker&) = delete;
  PortWorker& operator=(const PortWorker&) = delete;

  // Any thread: Ctrl-C (a write stuck on a device that takes no data gives up at once); a line
  // of input; end of input.
  void Stop(int status = exit_code::kInterrupted);
  void Ask() { Wish({WorkerEvent::Kind::Ask, {}, {}}); }
  void EndInput() { Wish({WorkerEvent::Kind::EndInput, {}, {}}); }

  bool Finished() const { return finished_.load(); }
  int Status() const { return status_.load(); }  // see ExitCodes.h; final once Finished()
  // Why it failed, in a few words ("device error 11", "timeout"); final once Finished().
  const std::string& FailureText() const { return failure_; }
  // How it ended, in the words of its outcome line ("updated in 3.2 s", "device error 1 (...)");
  // final once Finished().
  const std::string& OutcomeText() const { return outcomeText_; }

 private:
  void Wish(WorkerEvent wish);
  void Start();
  void Finish();
  void Report(const UpdateOutcome& outcome);

  WorkerSettings settings_;
  Printer& printer_;
  DeadlineScheduler& scheduler_;
  std::function<void()> onFinished_;
  std::optional<AttemptRecord> record_;  // from the slow step that opens the port
  std::mutex runMutex_;  // guards run_ against the wishes and Stop() from other threads
  std::unique_ptr<UpdateRun> run_;  // until the port is closed
  std::atomic<int> status_{0};
  std::string failure_;  // written before finished_ is set
  std::string outcomeText_;  // likewise
  std::atomic<bool> finished_{false};
  std::mutex doneMutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;  // onFinished has returned: the worker is the scheduler's no more
};

}  // namespace vexor::flash
