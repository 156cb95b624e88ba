/*
 * Turns byte counts into times by remembering, per direction, when the line is next free. Transmit
 * returns when a send ends, Receive when a chunk begins, and ArrivalOf builds on that start.
 */
#include "LinePacer.h"

#include <algorithm>

namespace vexor::sim {

LinePacer::Clock::duration LinePacer::TransmitTime(std::size_t n) const {
  if (!paced()) return Clock::duration::zero();
  auto bits = static_cast<std::int64_t>(n) * 10;
  // Multiplying before dividing keeps the precision: at 9600 baud one byte is 10 bits, so 1041666
  // ns.
  auto nanos = std::chrono::nanoseconds(bits * 1'000'000'000 / baud_);
  return std::chrono::duration_cast<Clock::duration>(nanos);
}

LinePacer::Clock::time_point LinePacer::Transmit(Clock::time_point now, std::size_t n) {
  if (!paced()) return now;
  transmitFreeAt_ = std::max(now, transmitFreeAt_) + TransmitTime(n);
  return transmitFreeAt_;
}

LinePacer::Clock::time_point LinePacer::Receive(Clock::time_point readAt, std::size_t n) {
  if (!paced()) return readAt;
  Clock::time_point start = std::max(readAt, receiveBusyUntil_);
  receiveBusyUntil_ = start + TransmitTime(n);
  return start;
}

LinePacer::Clock::time_point LinePacer::ArrivalOf(Clock::time_point start,
                                                  std::size_t index) const {
  return start + TransmitTime(index + 1);
}

}  // namespace vexor::sim
