// SerialPort::CancelWrites, the way out of a write to a device that stopped taking bytes: the
// waiting write gives up at once, later writes send nothing, and the port is not reported lost
// (the program is ending on purpose).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "PlayedDevice.h"
#include "SerialPort.h"

namespace vexor::faults {
namespace {

using namespace std::chrono_literals;

TEST(CancelWritesTest, StalledWriteGivesUpAndLaterWritesSendNothing) {
  for (const bool cancelFirst : {false, true}) {
    SCOPED_TRACE(cancelFirst ? "cancelled before the write" : "cancelled during the write");
    PlayedDevice device;
    serial::PortError error;
    auto port = serial::SerialPort::Open(device.Port(), &error);
    ASSERT_TRUE(port) << error.message;
    std::atomic<int> losses{0};
    port->SetLossHandler([&](const serial::PortError&) { ++losses; });
    device.StopTakingBytes();

    const std::vector<std::uint8_t> frame(4095, 0x55);
    if (cancelFirst) port->CancelWrites();
    auto write = std::async(std::launch::async, [&] { port->Write(frame); });
    if (!cancelFirst) {
      // Still waiting for room after a while: the write is stuck, as on a full device.
      ASSERT_EQ(write.wait_for(300ms), std::future_status::timeout);
      port->CancelWrites();
    }
    // Far inside the 10 s write stall: the cancel, not the stall, ended it.
    ASSERT_EQ(write.wait_for(5s), std::future_status::ready);
    // The line flows again, yet a cancelled port writes no more.
    device.StartTakingBytes();
    port->Write(frame);
    EXPECT_EQ(losses.load(), 0);
    EXPECT_FALSE(port->IsLost());
    EXPECT_FALSE(device.HostSendsAnything(300ms));
  }
}

}  // namespace
}  // namespace vexor::faults
