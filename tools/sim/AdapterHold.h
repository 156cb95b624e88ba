// A USB serial adapter between the device's line and the host. The adapter does not pass each
// byte on as it comes: it holds what arrived until 62 bytes are waiting (a full USB packet) or its
// latency timer has run since the first of them, then sends them to the host together. With the
// timer at its default of 16 ms every short line from the device reaches the host that much late.
//
// Only computes when bytes leave; the caller sleeps and writes. Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

namespace vexor::sim {

class AdapterHold {
 public:
  using Clock = std::chrono::steady_clock;

  // The bytes of a full packet.
  static constexpr std::size_t kPacketBytes = 62;

  // latency 0: no adapter; nothing is held back, and Packets gives one packet that leaves the
  // moment the last byte has arrived.
  explicit AdapterHold(std::chrono::milliseconds latency = std::chrono::milliseconds(0))
      : latency_(latency) {}

  bool holds() const { return latency_.count() > 0; }

  struct Packet {
    std::size_t first = 0;  // index of its first byte
    std::size_t count = 0;
    Clock::time_point leaves;  // when the host gets it
  };

  // The packets the bytes reach the host in, given when each byte fully arrived from the line
  // (in order, never earlier than the one before).
  std::vector<Packet> Packets(std::span<const Clock::time_point> arrivals) const;

 private:
  std::chrono::milliseconds latency_;
};

}  // namespace vexor::sim
