// Makes the pseudo-terminal behave like a serial line of a given speed: 10 bits a byte (start,
// 8 data, stop), each direction busy on its own. A pseudo-terminal moves bytes at memory speed,
// so without this the host's timing is never tried as the real line would try it.
//
// The pacer only computes times; its caller sleeps. Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vexor::sim {

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // baud 0: no pacing; every time below is then the time given.
  explicit LinePacer(std::int64_t baud = 0) : baud_(baud) {}

  bool paced() const { return baud_ > 0; }

  // How long n bytes take on the line.
  Clock::duration TransmitTime(std::size_t n) const;

  // Sending n bytes that are ready at `now`: the time the last of them has left the line, which
  // is when they may be written to the pseudo-terminal. A send that starts while an earlier one
  // is still on the line queues behind it.
  Clock::time_point Transmit(Clock::time_point now, std::size_t n);

  // Records n bytes read at `readAt` and returns the time the first of them began to arrive:
  // the bytes cannot have started before the line was free of the previous ones.
  Clock::time_point Receive(Clock::time_point readAt, std::size_t n);

  // When byte `index` (counted from 0) of a chunk whose first byte began to arrive at `start`
  // has fully arrived; the device may act on it only from then on.
  Clock::time_point ArrivalOf(Clock::time_point start, std::size_t index) const;

 private:
  std::int64_t baud_;
  Clock::time_point transmitFreeAt_{};
  Clock::time_point receiveBusyUntil_{};
};

}  // namespace vexor::sim
