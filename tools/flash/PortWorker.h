// One port's update, on a thread of its own: the update session with a terminal display, its
// poll timer and the silence limit.
//
// The worker's thread is the session's loop: the receiver's lines arrive in the worker's queue,
// and the worker alone calls Obrab and writes to the port, so the handler and the port each have
// one user, as in the window.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "EventQueue.h"
#include "ExitCodes.h"
#include "Printer.h"

namespace vexor::flash {

struct WorkerSettings {
  std::string devicePath;
  std::string imagePath;
  std::string prefix;  // before every line of this port ("" with a single port)
  bool testMode = false;
  std::chrono::milliseconds timeout{60000};
  std::chrono::milliseconds pollInterval{1500};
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
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace vexor::flash
