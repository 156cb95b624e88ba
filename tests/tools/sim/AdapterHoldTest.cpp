// The USB adapter's hold on the bytes to the host: a full packet of 62 leaves at once, anything
// less when the latency timer has run since its first byte.
#include <gtest/gtest.h>

#include <vector>

#include "AdapterHold.h"

namespace vexor::sim {
namespace {

using namespace std::chrono_literals;
using Time = AdapterHold::Clock::time_point;

const Time t0 = Time{} + 1000s;

// n arrivals one `gap` apart, the first at `start`.
std::vector<Time> Arrivals(std::size_t n, Time start, AdapterHold::Clock::duration gap) {
  std::vector<Time> times;
  for (std::size_t i = 0; i < n; ++i) times.push_back(start + gap * static_cast<int>(i));
  return times;
}

struct Expected {
  std::size_t first, count;
  AdapterHold::Clock::duration leavesAfterT0;
};

TEST(AdapterHoldTest, FullPacketsLeaveAtOnceTheRestWhenTheTimerRunsOut) {
  const struct {
    const char* name;
    std::chrono::milliseconds latency;
    std::vector<Time> arrivals;
    std::vector<Expected> packets;
  } cases[] = {
      // A request line of 11 bytes, all there at once: held for the whole timer.
      {"ShortLine16ms", 16ms, Arrivals(11, t0, 0ms), {{0, 11, 16ms}}},
      {"ShortLine1ms", 1ms, Arrivals(11, t0, 0ms), {{0, 11, 1ms}}},
      // 62 bytes make a packet that leaves with its last byte; the 8 after wait for the timer.
      {"FullPacketAndTail", 16ms, Arrivals(70, t0, 0ms), {{0, 62, 0ms}, {62, 8, 16ms}}},
      {"ExactlyOnePacket", 16ms, Arrivals(62, t0, 100us), {{0, 62, 6100us}}},
      // Bytes a line carries slowly: the timer runs out with 4 in, the next 4 start anew.
      {"SlowLine", 3ms, Arrivals(8, t0, 1ms), {{0, 4, 3ms}, {4, 4, 7ms}}},
      // A byte that arrives just as the timer runs out still goes with the packet.
      {"OnTheDeadline", 2ms, Arrivals(3, t0, 1ms), {{0, 3, 2ms}}},
      {"Nothing", 16ms, {}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<AdapterHold::Packet> got = AdapterHold(c.latency).Packets(c.arrivals);
    ASSERT_EQ(got.size(), c.packets.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.packets[i].first) << c.name << " packet " << i;
      EXPECT_EQ(got[i].count, c.packets[i].count) << c.name << " packet " << i;
      EXPECT_EQ(got[i].leaves - t0, c.packets[i].leavesAfterT0) << c.name << " packet " << i;
    }
  }
}

TEST(AdapterHoldTest, WithoutAnAdapterNothingIsHeld) {
  const AdapterHold none;
  EXPECT_FALSE(none.holds());
  const std::vector<AdapterHold::Packet> got = none.Packets(Arrivals(100, t0, 0ms));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].count, 100u);
  EXPECT_EQ(got[0].leaves, t0);
}

}  // namespace
}  // namespace vexor::sim
