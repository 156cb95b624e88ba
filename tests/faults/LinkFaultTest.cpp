// The line and the device misbehaving under vexor-flash: hang-ups in the middle of a block,
// line noise, a flood of lines, a second flasher on a held port, Ctrl-C while a frame is stuck.
// Whatever happens, the flasher must end by itself, promptly, with the status that says what
// happened, and send the device nothing but the region's bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "FlashHarness.h"
#include "PlayedDevice.h"
#include "TestFiles.h"

namespace vexor::faults {
namespace {

using namespace std::chrono_literals;
using vexor::testing::Contains;
using vexor::testing::ExpectedOutcome;
using vexor::testing::kComplete;
using vexor::testing::kRegion;
using vexor::testing::LastLine;
using vexor::testing::Lines;

// The write stall after which a write to a device that takes nothing counts as a lost port.
// Ending well inside it shows that a signal, not the stall, ended the write.
constexpr auto kWellInsideTheWriteStall = 5s;

// VmHWM of a running process, in KiB: its peak resident set so far; 0 when unreadable.
long PeakRssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Whether text holds a byte a log should not: anything below a blank but the line end.
bool HasControlCharacters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

class LinkFaultTest : public vexor::testing::FlashFixture {
 protected:
  // The region the flasher serves: the image file's last kRegion bytes.
  std::vector<std::uint8_t> Region() const {
    const std::vector<std::uint8_t> file = vexor::testing::ReadFile(image_);
    return {file.end() - static_cast<std::ptrdiff_t>(kRegion), file.end()};
  }

  // A flasher on the played device, past its first poll; -v: every device line shown.
  std::unique_ptr<vexor::testing::ChildProcess> StartOn(PlayedDevice& device,
                                                        const std::string& timeout) {
    auto flash = StartFlash({"-p", device.Port(), "-i", image_, "--timeout", timeout, "-v"});
    EXPECT_TRUE(device.AwaitPoll()) << flash->Out() << flash->Err();
    return flash;
  }
};

TEST_F(LinkFaultTest, HangUpInTheMiddleOfABlockEndsWithStatus4NamingThePort) {
  const struct {
    std::string when;
    bool stuckInTheFrame;  // the device stopped taking bytes: the frame's write is waiting
  } cases[] = {{"right after the request", false}, {"while the frame is being written", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    PlayedDevice device;
    auto flash = StartOn(device, "30");
    if (c.stuckInTheFrame) device.StopTakingBytes();
    device.Send("ASKFFF 000\r");
    if (c.stuckInTheFrame) {
      ASSERT_TRUE(flash->WaitForOutput("UpLoad step 3 of 4")) << flash->Out() << flash->Err();
      EXPECT_FALSE(device.HostSendsAnything(300ms)) << "the frame got through";
    }
    device.HangUp();
    EXPECT_EQ(flash->Wait(kWellInsideTheWriteStall), 4) << flash->Out() << flash->Err();
    EXPECT_EQ(flash->TermSignal(), 0);
    EXPECT_TRUE(Contains(flash->Err(), "port " + device.Port() + " lost: ")) << flash->Err();
    EXPECT_FALSE(Contains(flash->Out(), kComplete));
  }
}

TEST_F(LinkFaultTest, StopWhileAFrameIsStuckEndsAtOnceWithItsStatus) {
  const struct {
    int signal;
    int status;
    std::string says;
  } cases[] = {{SIGINT, 130, "interrupted (SIGINT)"}, {SIGTERM, 143, "interrupted (SIGTERM)"}};
  for (const auto& [signal, status, says] : cases) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    PlayedDevice device;
    auto flash = StartOn(device, "30");
    device.StopTakingBytes();
    device.Send("ASKFFF 001\r");
    ASSERT_TRUE(flash->WaitForOutput("UpLoad step 3 of 4")) << flash->Out() << flash->Err();
    ASSERT_FALSE(device.HostSendsAnything(300ms)) << "the frame got through";
    flash->Signal(signal);
    // The worker was inside the write: the signal must end that write, and every thread must be
    // joined for the process to end with the status it chose.
    EXPECT_EQ(flash->Wait(kWellInsideTheWriteStall), status) << flash->Err();
    EXPECT_EQ(flash->TermSignal(), 0) << "ended by the signal, not by itself";
    EXPECT_EQ(LastLine(flash->Err()).rfind(ExpectedOutcome("STOP", device.Port(), says), 0), 0u)
        << flash->Err();
    EXPECT_FALSE(Contains(flash->Err(), "lost"))
        << "an interrupt is no lost port: " << flash->Err();
  }
}

TEST_F(LinkFaultTest, SecondFlasherOnAHeldPortIsRefusedAndTheFirstCarriesOn) {
  std::string port;
  // Three polls before the first request: the first flasher holds the port for seconds.
  auto sim = StartSim({"--polls", "3"}, &port);
  auto first = StartFlash({"-p", port, "-i", image_});
  ASSERT_TRUE(first->WaitForOutput("UpLoad step 2 of 4")) << first->Err();
  auto second = StartFlash({"-p", port, "-i", image_});
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_TRUE(Contains(second->Err(), "cannot open " + port + ": busy: held by pid " +
                                          std::to_string(first->Pid()) + " (vexor-flash)"))
      << second->Err();
  EXPECT_FALSE(Contains(second->Out(), "UpLoad step 2")) << second->Out();
  EXPECT_EQ(first->Wait(), 0) << first->Err();
  EXPECT_EQ(sim->Wait(), 0);
  EXPECT_EQ(LastLine(sim->Out()).rfind("OK: 20000 bytes", 0), 0u) << sim->Out();
}

TEST_F(LinkFaultTest, MegabyteOfLineNoiseBeforeTheRequestsIsSurvived) {
  std::string out, err, simLine;
  // CR, LF and NUL among the noise; lines longer than 255 bytes; "ASK" and "Err" inside lines.
  EXPECT_EQ(FlashAgainstSim({"--garbage", "1000000", "--timeout", "10"}, {"--timeout", "10"}, &out,
                            &err, &simLine),
            0)
      << err;
  EXPECT_EQ(simLine.rfind("OK: 20000 bytes", 0), 0u) << "the device got other bytes: " << simLine;
  EXPECT_TRUE(Contains(out, kComplete));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(HasControlCharacters(out)) << "noise reached the log as it came";
}

TEST_F(LinkFaultTest, FloodOfLinesIsHandledInBoundedMemoryAndTheUpdateCompletes) {
  constexpr int kFlood = 100'000;
  // Lines the handler must only log: none is a request or a device error that ends the update.
  const std::string kinds[] = {"TAG none ", "ask100 001 ", " ASK100 001 ", "xErr    01 ",
                               std::string(300, 'z')};
  std::string flood;
  for (int i = 0; i < kFlood - 1; ++i) {
    flood += kinds[i % std::size(kinds)] + std::to_string(i) + "\r";
  }
  flood += "flood end\n";

  PlayedDevice device;
  auto flash = StartOn(device, "30");
  device.Send(flood);
  ASSERT_TRUE(flash->WaitForOutput("device: flood end", 60s)) << flash->Err();
  const long peakKib = PeakRssKib(flash->Pid());
  RecordProperty("flasher_peak_rss_kib", std::to_string(peakKib));
  std::cout << "vexor-flash peak RSS after " << kFlood << " lines: " << peakKib << " KiB\n";
  EXPECT_GT(peakKib, 0);
  EXPECT_LT(peakKib, 200 * 1024);

  // Then a whole update in blocks of 0x100: 78 blocks, the 32-byte tail, the identity record.
  const std::vector<std::uint8_t> region = Region();
  for (std::size_t number = 0; number * 0x100 < kRegion; ++number) {
    const std::size_t size = std::min<std::size_t>(0x100, kRegion - number * 0x100);
    char request[16];
    std::snprintf(request, sizeof request, "ASK%03zX %03zu\r", size,
                  size == 0x100 ? number : number * 0x100 / size);
    device.Send(request);
    const auto frame = device.ReceiveFrame();
    ASSERT_TRUE(frame) << request;
    const auto at = region.begin() + static_cast<std::ptrdiff_t>(number * 0x100);
    EXPECT_TRUE(
        std::equal(frame->begin(), frame->end(), at, at + static_cast<std::ptrdiff_t>(size)))
        << request;
  }
  device.Send("ASK084 999\r");
  const auto identity = device.ReceiveFrame();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->size(), kIdentityRecordSize);
  EXPECT_EQ(flash->Wait(), 0) << flash->Err();

  const std::vector<std::string> lines = Lines(flash->Out());
  const auto deviceLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("device: ", 0) == 0;
  });
  EXPECT_EQ(deviceLines, kFlood + 79 + 1) << "every flood line, every request, block 999";
  EXPECT_TRUE(Contains(flash->Out(), "device: " + std::string(255, 'z') + "\n"))
      << "a long line is its first 255 characters";
}

}  // namespace
}  // namespace vexor::faults
