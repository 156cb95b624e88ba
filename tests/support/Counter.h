// Counts calls from any thread and lets the test wait for a count (against hangs only).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vexor::testing {

class Counter {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  int WaitFor(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace vexor::testing
