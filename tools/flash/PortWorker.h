// One port's update, on a thread of its own: the port and its receiver (TMyThread), the line
// handler with a terminal display, the poll timer and the silence limit.
//
// The receiver pushes lines into the worker's queue; the worker alone calls Obrab and writes to
// the port, so the handler and the port each have one user, as in the window.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "EventQueue.h"
#include "Printer.h"

namespace vexor::serial {
class SerialPort;
}

namespace vexor::flash {

struct WorkerSettings {
  std::string devicePath;
  std::string imagePath;
  std::string prefix;  // before every line of this port ("" with a single port)
  bool testMode = false;
  std::chrono::milliseconds timeout{60000};
  std::chrono::milliseconds pollInterval{1500};
};

// Lets Ctrl-C reach a worker that is stuck in a write to a device that stopped taking data: the
// session attaches its open port, and Cancel() (any thread) ends that port's writes at once.
class WriteCanceller {
 public:
  void Attach(serial::SerialPort& port);  // cancels at once when Cancel() came first
  void Detach();                          // before the port closes
  void Cancel();

 private:
  std::mutex mutex_;
  serial::SerialPort* port_ = nullptr;  // not owned: the session's open port, while attached
  bool cancelled_ = false;
};

// The English meaning of a device error code, beside the device's own Russian reason.
std::string DeviceErrorGloss(int code);

class PortWorker {
 public:
  // onFinished is called on the worker's thread when the update has ended and the port is
  // closed; Status() is then final.
  PortWorker(WorkerSettings settings, Printer& printer, std::function<void()> onFinished);
  ~PortWorker();  // asks the worker to stop (when still running) and joins it
  PortWorker(const PortWorker&) = delete;
  PortWorker& operator=(const PortWorker&) = delete;

  // Any thread: Ctrl-C; a line of input; end of input.
  void Stop() {
    queue_.Push({WorkerEvent::Kind::Stop, {}});
    canceller_.Cancel();
  }
  void Ask() { queue_.Push({WorkerEvent::Kind::Ask, {}}); }
  void EndInput() { queue_.Push({WorkerEvent::Kind::EndInput, {}}); }

  bool Finished() const { return finished_.load(); }
  int Status() const { return status_.load(); }  // see ExitCodes.h; final once Finished()

 private:
  void Run();

  WorkerSettings settings_;
  Printer& printer_;
  std::function<void()> onFinished_;
  EventQueue queue_;
  WriteCanceller canceller_;
  std::atomic<int> status_{0};
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace vexor::flash
