/*
 * Feeds a serial port's bytes one at a time into a line assembler on its own thread until told to
 * stop.
 */
#include "BaselineReceiver.h"

#include <cstdint>
#include <span>

namespace vexor::bench {

BaselineReceiver::BaselineReceiver(serial::SerialPort& port, LineCallback onLine)
    : port_(port), onLine_(std::move(onLine)) {
  // Replaced so that Run can pass it on without testing for an empty callback.
  if (!onLine_) onLine_ = [](std::string) {};
  thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

BaselineReceiver::~BaselineReceiver() {
  Stop();
}

void BaselineReceiver::Stop() {
  // Already joined, as when the destructor follows an explicit Stop().
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void BaselineReceiver::Run(std::stop_token stop) {
  serial::LineAssembler assembler;
  serial::Transport& link = port_.Link();
  while (!stop.stop_requested()) {
    std::uint8_t byte = 0;
    // No byte, a lost line included, is "nothing yet".
    if (link.Read(std::span(&byte, 1)).count == 0) {
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    assembler.Feed(std::span(&byte, 1), onLine_);
  }
}

}  // namespace vexor::bench
