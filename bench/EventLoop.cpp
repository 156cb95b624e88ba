#include "EventLoop.h"

#include <algorithm>

namespace vexor::bench {

EventLoop::EventLoop() : thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

EventLoop::~EventLoop() {
  Stop();
}

void EventLoop::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();  // wakes the wait below
  thread_.join();
}

void EventLoop::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void EventLoop::StartTimer(std::chrono::milliseconds interval, Task tick) {
  // Set on the loop's thread, so a loop waiting with no timer looks at the new one at once.
  Post([this, interval, tick = std::move(tick)]() mutable {
    std::lock_guard lock(mutex_);
    timerOn_ = true;
    interval_ = interval;
    nextTick_ = Clock::now() + interval;
    tick_ = std::move(tick);
  });
}

void EventLoop::StopTimer() {
  std::lock_guard lock(mutex_);
  timerOn_ = false;
}

void EventLoop::Run(std::stop_token stop) {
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
    if (timerOn_ && Clock::now() >= nextTick_) {
      // A late tick does not bring a burst of ticks to catch up.
      nextTick_ = std::max(nextTick_ + interval_, Clock::now());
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

}  // namespace vexor::bench
