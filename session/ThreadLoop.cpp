#include "ThreadLoop.h"

#include <algorithm>
#include <future>

namespace vexor {

ThreadLoop::ThreadLoop() : thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

ThreadLoop::~ThreadLoop() {
  Stop();
}

void ThreadLoop::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();  // wakes the wait below
  thread_.join();
}

void ThreadLoop::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadLoop::StartTimer(std::chrono::milliseconds interval, Task tick) {
  // Set on the loop's thread, so a loop waiting with no timer looks at the new one at once.
  Post([this, interval, tick = std::move(tick)]() mutable {
    std::lock_guard lock(mutex_);
    timerOn_ = true;
    interval_ = interval;
    nextTick_ = SteadyClock::now() + interval;
    tick_ = std::move(tick);
  });
}

void ThreadLoop::RunAndWait(Task task) {
  std::promise<void> done;
  std::future<void> ran = done.get_future();
  Post([&task, &done] {
    task();
    done.set_value();
  });
  ran.wait();
}

void ThreadLoop::StopTimer() {
  std::lock_guard lock(mutex_);
  timerOn_ = false;
}

void ThreadLoop::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (timerOn_ && SteadyClock::now() >= nextTick_) {
      // A late tick does not bring a burst of ticks to catch up.
      nextTick_ = std::max(nextTick_ + interval_, SteadyClock::now());
      Task tick = tick_;
      lock.unlock();
      tick();
      lock.lock();
      continue;
    }
    auto ready = [this] { return !tasks_.empty(); };
    if (timerOn_) {
      wake_.wait_until(lock, stop, nextTick_, ready);
    } else {
      wake_.wait(lock, stop, ready);
    }
  }
}

}  // namespace vexor
