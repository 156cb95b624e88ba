// One port's update on a thread of its own: the run (UpdateRun.h), then its last line and its
// record. Stop() reaches the run from any thread.
//
// The session's loop is a strand shared by the worker's thread and the receiver's: a device
// line is handled on the receiver's thread as it arrives (one wake-up a request), the worker's
// deadlines and the operator's wishes on the worker's thread, one at a time and in order, so the
// handler and the port each have one user at a time, as in the window.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "EventQueue.h"
#include "ExitCodes.h"
#include "Printer.h"
#include "WorkerSettings.h"

namespace vexor::flash {

class AttemptRecord;
class UpdateRun;
struct UpdateOutcome;

class PortWorker {
 public:
  // onFinished is called on the worker's thread when the update has ended and the port is
  // closed; Status() is then final.
  PortWorker(WorkerSettings settings, Printer& printer, std::function<void()> onFinished);
  ~PortWorker();  // asks the worker to stop (when still running) and joins it
  PortWorker(const PortWorker&) = delete;
  PortWorker& operator=(const PortWorker&) = delete;

  // Any thread: Ctrl-C (a write stuck on a device that takes no data gives up at once); a line
  // of input; end of input.
  void Stop(int status = exit_code::kInterrupted);
  void Ask() { queue_.Push({WorkerEvent::Kind::Ask, {}, {}}); }
  void EndInput() { queue_.Push({WorkerEvent::Kind::EndInput, {}, {}}); }

  bool Finished() const { return finished_.load(); }
  int Status() const { return status_.load(); }  // see ExitCodes.h; final once Finished()
  // Why it failed, in a few words ("device error 11", "timeout"); final once Finished().
  const std::string& FailureText() const { return failure_; }
  // How it ended, in the words of its outcome line ("updated in 3.2 s", "device error 1 (...)");
  // final once Finished().
  const std::string& OutcomeText() const { return outcomeText_; }

 private:
  void Run();
  UpdateOutcome RunUpdate(AttemptRecord& record);

  WorkerSettings settings_;
  Printer& printer_;
  std::function<void()> onFinished_;
  EventQueue queue_;
  std::mutex runMutex_;  // guards run_ against Stop() from another thread
  UpdateRun* run_ = nullptr;
  bool stopped_ = false;
  std::atomic<int> status_{0};
  std::string failure_;  // written before finished_ is set
  std::string outcomeText_;  // likewise
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace vexor::flash
