// The simulator's end of the line when the host writes its last bytes and closes at once: the
// bytes still arrive before the hang-up, however the close and the bytes race to the master.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "DeviceLink.h"
#include "PseudoTerminal.h"

namespace vexor::sim {
namespace {

using namespace std::chrono_literals;

TEST(DeviceLinkTest, BytesWrittenJustBeforeTheHostClosesArriveBeforeTheHangUp) {
  // The identity frame is the host's last write before it closes the port, and the write and
  // the close race the simulator's wait here. The kernel can even show the close on the master
  // before the bytes; that window is too short to hit on purpose, so this holds the behaviour
  // around it: whatever the timing, the bytes come first, then the hang-up.
  const std::string frame(140, 'F');
  for (int round = 0; round < 300; ++round) {
    PseudoTerminal pty = OpenPseudoTerminal();
    const int host = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0) << pty.slavePath;
    DeviceLink link(std::move(pty.master), LinePacer(0), nullptr);
    std::thread writer([&] {
      // Let the simulator reach its wait first, most rounds.
      std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 20));
      ASSERT_EQ(::write(host, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
      ::close(host);
    });
    std::string got;
    const auto deadline = DeviceLink::SteadyClock::now() + 5s;
    for (;;) {
      const DeviceLink::Input input = link.Read(deadline);
      if (input.event != LinkEvent::Data) {
        EXPECT_EQ(input.event, LinkEvent::HungUp) << "round " << round;
        break;
      }
      got.append(input.bytes.begin(), input.bytes.end());
    }
    writer.join();
    ASSERT_EQ(got.size(), frame.size()) << "round " << round << ": the hang-up came first";
  }
}

}  // namespace
}  // namespace vexor::sim
