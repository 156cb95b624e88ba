// The host under test, in this process and built from the real pieces: the update session on a
// thread loop that stands in for the window's event loop, SerialPort::Open on the simulator's
// terminal, a display that shows nothing. The receiver is TMyThread or, for the yardstick,
// BaselineReceiver; nothing else differs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LineHandler.h"

namespace vexor::bench {

enum class ReceiverKind { Current, Baseline };
std::string_view NameOf(ReceiverKind kind);

using SteadyClock = std::chrono::steady_clock;

// The host's own share of one frame, to tell where the time goes.
struct FrameTimes {
  SteadyClock::time_point lineAt;     // the receiver completed the line
  SteadyClock::time_point handledAt;  // the event loop began to handle it
  SteadyClock::time_point writeAt;    // Obrab began writing the frame to the port
  SteadyClock::time_point sentAt;     // Obrab returned: the frame has been written
};

struct HostOutcome {
  bool identitySent = false;
  std::string problem;              // why not, when not
  std::uint64_t bytesServed = 0;    // data framed and sent, the identity record's included
  std::chrono::nanoseconds cpu{0};  // this process's CPU time, port open to identity frame sent
  std::vector<FrameTimes> frames;   // one per frame sent, in order
};

// The process's CPU time so far, all threads.
std::chrono::nanoseconds ProcessCpuTime();

class BenchHost {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{1500};

  // Opens the port and starts at once: one poll right away, then one every 1500 ms until the
  // first block request stops the timer. Throws std::runtime_error naming the port and the
  // system's reason when the port cannot be opened.
  BenchHost(ReceiverKind kind, const std::string& portPath, const std::string& imagePath);
  ~BenchHost();  // stops the receiver, then the event loop, then closes the port
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  // True once the identity frame has been written or the host has given up (port lost, or the
  // handler ended the program); false when `until` came first.
  bool WaitDone(SteadyClock::time_point until);

  // What happened so far; final once WaitDone returned true.
  HostOutcome Outcome();

 private:
  struct Parts;
  void OnHandled(const LineResult& result);
  void Finish(std::string problem);

  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  HostOutcome outcome_;
  std::chrono::nanoseconds cpuAtStart_{0};
  std::unique_ptr<Parts> parts_;  // last: its threads use the members above
};

}  // namespace vexor::bench
