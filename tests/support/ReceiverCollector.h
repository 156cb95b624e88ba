// Collects what a receiver (TMyThread) hands on, from its thread, for the test's thread to wait
// on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Receiver.h"
#include "SerialPort.h"

namespace vexor::testing {

class ReceiverCollector {
 public:
  serial::TMyThread::LineCallback OnLine() {
    return [this](std::string line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
      changed_.notify_all();
    };
  }
  serial::TMyThread::LossCallback OnLoss() {
    return [this](const serial::PortError& error) {
      std::lock_guard lock(mutex_);
      losses_.push_back(error);
      changed_.notify_all();
    };
  }
  // Waits (against hangs only) until n lines have come; returns all lines so far.
  std::vector<std::string> Lines(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= n; });
    return lines_;
  }
  std::vector<serial::PortError> Losses(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return losses_.size() >= n; });
    return losses_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<serial::PortError> losses_;
};

}  // namespace vexor::testing
