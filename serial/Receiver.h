// TMyThread, the receiver: reads the port, assembles lines, hands each complete line on.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "SerialPort.h"

namespace vexor::serial {

// Byte-by-byte line assembly: CR or LF ends a line, empty lines produce nothing, at most 255
// characters are kept (the rest dropped until the next CR or LF), NUL and every other byte kept.
class LineAssembler {
 public:
  static constexpr std::size_t kMaxLine = 255;
  // Calls onLine(std::string) for each line completed by these bytes.
  template <typename OnLine>
  void Feed(std::span<const std::uint8_t> bytes, OnLine&& onLine) {
    for (std::uint8_t byte : bytes) {
      if (byte == '\r' || byte == '\n') {
        if (!LineBuf.empty()) {
          onLine(std::move(LineBuf));
          LineBuf.clear();
        }
      } else if (LineBuf.size() < kMaxLine) {
        LineBuf.push_back(static_cast<char>(byte));
      }
    }
  }
  std::string LineBuf;
};

class TMyThread {
 public:
  using LineCallback = std::function<void(std::string line)>;       // called on the receiver thread
  using LossCallback = std::function<void(const PortError& error)>;  // called once, receiver thread

  // Starts at once, reading port.NativeHandle(). The port must outlive the thread.
  TMyThread(SerialPort& port, LineCallback onLine, LossCallback onLoss);
  ~TMyThread();  // Stop()
  TMyThread(const TMyThread&) = delete;
  TMyThread& operator=(const TMyThread&) = delete;

  // Asks the thread to end and joins it; safe to call more than once.
  void Stop();

 private:
  void Run(std::stop_token stop);
  SerialPort& port_;
  LineCallback onLine_;
  LossCallback onLoss_;
  std::jthread thread_;
};

}  // namespace vexor::serial
