// What reaches the main thread, in arrival order: the console's interrupts and input, the
// workers' ends, the station core's tasks. A port's update takes the operator's wishes as
// WorkerEvents too (UpdateRun), in a queue of its own that the DeadlineScheduler drains.
//
// Thread-safe: any thread pushes, one thread takes (waiting, or not).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vexor::flash {

struct WorkerEvent {
  enum class Kind {
    Stop,      // status: Ctrl-C, SIGTERM, SIGHUP, Ctrl-Break, the console closed
    Ask,       // a line of input: send the ask byte in test mode
    EndInput,  // end of input: test mode is over
    Task,      // the main thread's only: a worker ended, or `task` to run there (the station
               // core's)
  };
  Kind kind;
  std::string text;
  std::function<void()> task;
  int status = 0;  // Stop: the exit status that says why (ExitCodes.h)
};

class EventQueue {
 public:
  void Push(WorkerEvent event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  // The next event, waiting as long as it takes.
  WorkerEvent Wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !events_.empty(); });
    WorkerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  // The next event when there is one, at once.
  std::optional<WorkerEvent> TryTake() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    WorkerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  // The next event, or nullopt once the deadline has passed with none.
  std::optional<WorkerEvent> WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [this] { return !events_.empty(); })) {
      return std::nullopt;
    }
    WorkerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WorkerEvent> events_;
};

}  // namespace vexor::flash
