// TMyThread, the receiver: reads the port, assembles lines, hands each complete line on.
#pragma once

#include <atomic>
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

// The receiver: waits on the port's line until bytes arrive or Stop() wakes it, so a line is
// handed on as soon as its CR or LF arrives, an idle receiver uses no CPU, and Stop() is
// answered at once.
class TMyThread {
 public:
  using LineCallback = std::function<void(std::string line)>;  // called on the receiver thread
  using LossCallback = std::function<void(const PortError& error)>;  // called once, see below

  // Starts at once, reading port.Link(); one receiver per port at a time. The port must outlive
  // the thread.
  // A non-empty onLoss becomes the port's loss handler, so it hears of the loss exactly once,
  // whichever side saw it first: a hang-up or read error here (on the receiver thread), or a
  // failed write (on the writing thread, inside SerialPort::Write). After a read-side loss the
  // thread ends by itself.
  // Throws std::system_error when the thread cannot be created.
  TMyThread(SerialPort& port, LineCallback onLine, LossCallback onLoss);
  ~TMyThread();  // Stop()
  TMyThread(const TMyThread&) = delete;
  TMyThread& operator=(const TMyThread&) = delete;

  // Asks the thread to end and joins it; safe to call more than once. From inside a callback
  // it only asks (a thread cannot join itself); the object must then not be destroyed there.
  void Stop();

  // False once the thread body has returned (stopped, or ended after a loss).
  bool Running() const { return running_.load(); }

 private:
  void Run(std::stop_token stop);
  SerialPort& port_;
  LineCallback onLine_;
  std::atomic<bool> running_{true};
  std::jthread thread_;  // last, so it starts after everything it uses exists
};

}  // namespace vexor::serial
