#include "AdapterHold.h"

namespace vexor::sim {

std::vector<AdapterHold::Packet> AdapterHold::Packets(
    std::span<const Clock::time_point> arrivals) const {
  std::vector<Packet> packets;
  for (std::size_t first = 0; first < arrivals.size();) {
    Packet packet{first, 0, arrivals[first]};
    if (!holds()) {
      packet.count = arrivals.size() - first;  // nothing held back: one packet, with the last byte
      packet.leaves = arrivals.back();
    } else {
      // Everything that arrives before the timer runs out, up to a full packet; a full packet
      // leaves the moment its last byte is in, a short one when the timer runs out.
      const Clock::time_point timerEnds = arrivals[first] + latency_;
      std::size_t end = first;
      while (end < arrivals.size() && end - first < kPacketBytes && arrivals[end] <= timerEnds) {
        ++end;
      }
      packet.count = end - first;
      packet.leaves = packet.count == kPacketBytes ? arrivals[end - 1] : timerEnds;
    }
    packets.push_back(packet);
    first += packet.count;
  }
  return packets;
}

}  // namespace vexor::sim
