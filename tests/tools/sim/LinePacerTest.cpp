// The line pacer: 10 bits a byte, each direction queued behind its own earlier bytes.
#include <gtest/gtest.h>

#include "LinePacer.h"

namespace vexor::sim {
namespace {

using namespace std::chrono_literals;
using Time = LinePacer::Clock::time_point;

const Time t0 = Time{} + 1000s;

TEST(LinePacer, UnpacedChangesNoTime) {
  LinePacer pacer;
  EXPECT_FALSE(pacer.paced());
  EXPECT_EQ(pacer.Transmit(t0, 100000), t0);
  EXPECT_EQ(pacer.Receive(t0, 100000), t0);
  EXPECT_EQ(pacer.ArrivalOf(t0, 99999), t0);
}

TEST(LinePacer, TakesTenBitsPerByte) {
  EXPECT_EQ(LinePacer(115200).TransmitTime(11520), 1s);
  EXPECT_EQ(LinePacer(9600).TransmitTime(1), 1041666ns);
  EXPECT_EQ(LinePacer(300).TransmitTime(30), 1s);
}

TEST(LinePacer, QueuesASendBehindTheOneStillOnTheLine) {
  LinePacer pacer(9600);  // 960 bytes a second
  EXPECT_EQ(pacer.Transmit(t0, 960), t0 + 1s);
  EXPECT_EQ(pacer.Transmit(t0 + 500ms, 960), t0 + 2s);  // the line is busy until t0 + 1 s
  EXPECT_EQ(pacer.Transmit(t0 + 5s, 96), t0 + 5100ms);  // idle line: no queueing
}

TEST(LinePacer, ReceivedBytesArriveOneByteTimeApartAfterTheLineIsFree) {
  LinePacer pacer(9600);
  Time first = pacer.Receive(t0, 960);
  EXPECT_EQ(first, t0);
  EXPECT_EQ(pacer.ArrivalOf(first, 0), t0 + 1041666ns);
  EXPECT_EQ(pacer.ArrivalOf(first, 959), t0 + 1s);
  // Read 200 ms later, but the line was still carrying the first chunk until t0 + 1 s.
  Time second = pacer.Receive(t0 + 200ms, 96);
  EXPECT_EQ(second, t0 + 1s);
  EXPECT_EQ(pacer.ArrivalOf(second, 95), t0 + 1100ms);
  // Transmitting does not occupy the receive direction.
  pacer.Transmit(t0, 96000);
  EXPECT_EQ(pacer.Receive(t0 + 3s, 1), t0 + 3s);
}

}  // namespace
}  // namespace vexor::sim
