// One port's update, on a thread of its own: the update session with a terminal display, its
// poll timer and the silence limit.
//
// The session's loop is a strand shared by the worker's thread and the receiver's: a device
// line is handled on the receiver's thread as it arrives (one wake-up a request), the worker's
// deadlines and the operator's wishes on the worker's thread, one at a time and in order, so the
// handler and the port each have one user at a time, as in the window.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CheckedImage.h"
#include "EventQueue.h"
#include "ExitCodes.h"
#include "Printer.h"
#include "UpdateRecord.h"

namespace vexor::flash {

struct WorkerSettings {
  std::string devicePath;
  // The image's checks, shared by every port: each update serves the version its first block
  // request finds, checked once per version (the first before the updates start).
  std::shared_ptr<ImageChecker> images;
  std::string prefix;   // before every line of this port ("" with a single port)
  std::string station;  // the record's station (--station, else the host name)
  bool testMode = false;
  bool verbose = false;                          // every block request shown
  std::chrono::milliseconds timeout{60000};      // longest silence once the device has asked
  std::chrono::milliseconds findTimeout{30000};  // longest wait for the first request
  std::chrono::milliseconds pollInterval{1500};
  bool allowIncomplete = false;  // a payload not served whole only warns (else status 5)
  // Whether a slow adapter latency timer was said already; the run's workers share one, so it
  // is said once whatever the number of ports and attempts.
  std::shared_ptr<std::atomic<bool>> latencyTold = std::make_shared<std::atomic<bool>>(false);
  // The attempt's record, on the worker's thread once its outcome is printed; the worker
  // counts as finished only after it has returned (so a record is on the disk by then).
  std::function<void(const UpdateRecord&)> onRecord;
};

class UpdateRun;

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

 private:
  void Run();

  WorkerSettings settings_;
  Printer& printer_;
  std::function<void()> onFinished_;
  EventQueue queue_;
  std::mutex runMutex_;  // guards run_ against Stop() from another thread
  UpdateRun* run_ = nullptr;
  bool stopped_ = false;
  std::atomic<int> status_{0};
  std::string failure_;  // written before finished_ is set
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace vexor::flash
