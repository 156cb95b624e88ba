// The receiver as the original design had it, kept only as the benchmarks' yardstick: one byte
// per read and a 10 ms sleep whenever nothing has arrived. Lines are cut by the same
// LineAssembler as TMyThread's, so the two receivers differ only in how they read and wait.
//
// It never notices a hang-up (a read of nothing looks the same), so it runs until Stop().
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "Receiver.h"
#include "SerialPort.h"

namespace vexor::bench {

class BaselineReceiver {
 public:
  using LineCallback = serial::TMyThread::LineCallback;  // called on the receiver thread

  static constexpr std::chrono::milliseconds kIdleSleep{10};

  // Starts at once, reading through port.Link(). The port must outlive the receiver.
  BaselineReceiver(serial::SerialPort& port, LineCallback onLine);
  ~BaselineReceiver();  // Stop()
  BaselineReceiver(const BaselineReceiver&) = delete;
  BaselineReceiver& operator=(const BaselineReceiver&) = delete;

  // Asks the thread to end and joins it (within one sleep).
  void Stop();

 private:
  void Run(std::stop_token stop);

  serial::SerialPort& port_;
  LineCallback onLine_;
  std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace vexor::bench
