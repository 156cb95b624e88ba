// A SessionLoop played by one thread with a queue: other threads post tasks to it (as the
// receiver posts each line to the window), and one repeating timer ticks on it (as the window's
// poll timer does). Tasks and ticks run one at a time, in order, on the loop's thread. The
// benchmarks and the test hosts own their sessions through one.
//
// Thread-safe: Post, StartTimer, StopTimer and RunAndWait may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "SessionLoop.h"

namespace vexor {

class ThreadLoop : public SessionLoop {
 public:
  using SteadyClock = std::chrono::steady_clock;

  ThreadLoop();
  ~ThreadLoop() override;  // Stop()
  ThreadLoop(const ThreadLoop&) = delete;
  ThreadLoop& operator=(const ThreadLoop&) = delete;

  void Post(Task task) override;

  // Ticks every `interval`, the first tick one interval after the loop takes this up (in order
  // with the tasks posted before it); replaces a running timer.
  void StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void StopTimer() override;

  // Runs task on the loop's thread and returns once it has run: how another thread makes and
  // ends what lives on the loop. Not from the loop's own thread.
  void RunAndWait(Task task);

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
  SteadyClock::time_point nextTick_{};
  Task tick_;
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace vexor
