// The window's event loop, played by one thread with a queue: other threads post tasks to it
// (as the receiver posts each line to the window), and one repeating timer ticks on it (as the
// window's poll timer does). Tasks and ticks run one at a time, in order, on the loop's thread.
//
// Thread-safe: Post, StartTimer and StopTimer may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vexor::bench {

class EventLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  EventLoop();
  ~EventLoop();  // Stop()
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void Post(Task task);

  // Ticks every `interval`, the first tick one interval after the loop takes this up (in order
  // with the tasks posted before it); replaces a running timer.
  void StartTimer(std::chrono::milliseconds interval, Task tick);
  void StopTimer();

  // Ends the loop's thread once the task running now (if any) is done; tasks still queued are
  // dropped. Safe to call more than once; not from a task.
  void Stop();

 private:
  void Run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Task> tasks_;
  bool timerOn_ = false;
  std::chrono::milliseconds interval_{0};
  Clock::time_point nextTick_{};
  Task tick_;
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace vexor::bench
