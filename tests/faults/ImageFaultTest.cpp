// The image file changing under vexor-flash in the middle of an update: cut short, replaced by
// another image, rewritten in place, replaced by a folder or a FIFO, removed. Every request
// reopens the file, so each change shows at the next request: another version of the file ends
// the update ("the image changed during the update", status 3, nothing of the other file sent),
// a file that cannot be opened reads short with nothing sent, a missing one ends the update --
// never a hang, never a device served a mix of two images.
//
// The device is played by the test so the change falls exactly between two requests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FlashHarness.h"
#include "PlayedDevice.h"
#include "RegionSha256.h"
#include "TestFiles.h"

namespace vexor::faults {
namespace {

using namespace std::chrono_literals;
using vexor::testing::Bytes;
using vexor::testing::Contains;
using vexor::testing::ImageBytes;
using vexor::testing::kRegion;
using vexor::testing::Pattern;
using vexor::testing::ReadFile;
using vexor::testing::WriteFile;

// The other image: another region size, another program before it, other payload bytes.
constexpr std::size_t kOtherPayload = 9000;
const std::string kOtherDescription = "RFID-Y(1-255) /bild 08:15 01.01.20";

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t size) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + size)};
}

class ImageFaultTest : public vexor::testing::FlashFixture {
 protected:
  // The served file's region: its last `total` bytes.
  static Bytes RegionOf(const Bytes& file, std::size_t total) {
    return Slice(file, file.size() - total, total);
  }
};

TEST_F(ImageFaultTest, ChangeBetweenTwoRequestsShowsAtTheNextRequest) {
  enum class Then { Changed, ShortRead, Missing };
  const Bytes other = ImageBytes(Pattern(333, 1), Pattern(kOtherPayload, 77), kOtherDescription);
  const std::size_t cut = 1000 + kRegion / 2;  // inside the payload: the trailer is gone
  const struct {
    std::string change;
    std::function<void(const std::string& path)> make;
    Then then;
  } cases[] = {
      {"cut short in the payload", [&](const std::string& p) { ::truncate(p.c_str(), cut); },
       Then::Changed},
      {"emptied", [](const std::string& p) { ::truncate(p.c_str(), 0); }, Then::Changed},
      {"replaced by another image",
       [&](const std::string& p) {
         WriteFile(p + ".new", other);
         std::filesystem::rename(p + ".new", p);
       },
       Then::Changed},
      {"rewritten in place, same size, one payload byte other",
       [&](const std::string& p) {
         Bytes bytes = ReadFile(p);
         bytes[bytes.size() - kRegion + 0x180] ^= 0x01;
         WriteFile(p, bytes);
         // Written within the file system's clock tick, the time alone might not differ.
         const auto written = std::filesystem::last_write_time(p);
         std::filesystem::last_write_time(p, written + 1s);
       },
       Then::Changed},
      {"replaced by a FIFO",
       [](const std::string& p) {
         std::filesystem::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       Then::ShortRead},
      {"replaced by a folder",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       Then::Missing},
      {"removed", [](const std::string& p) { std::filesystem::remove(p); }, Then::Missing},
  };
  const Bytes original = ReadFile(image_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string served = dir_.Path("served.bin");
    std::filesystem::remove_all(served);
    WriteFile(served, original);

    const std::string report = dir_.Path("report.jsonl");
    std::filesystem::remove(report);
    PlayedDevice device;
    // The first poll comes after 1.5 s: a shorter silence limit would end before it. Two
    // blocks are all the device asks for: the identity record goes all the same.
    auto flash = StartFlash({"-p", device.Port(), "-i", served, "--timeout", "2", "--report",
                             report, "--allow-incomplete"});
    ASSERT_TRUE(device.AwaitPoll()) << flash->Err();
    device.Send("ASK100 000\r");
    const std::optional<Bytes> first = device.ReceiveFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Slice(RegionOf(original, kRegion), 0, 0x100));

    c.make(served);
    device.Send("ASK100 001\r");
    switch (c.then) {
      case Then::Changed: {
        EXPECT_EQ(flash->Wait(), 3) << flash->Err();
        EXPECT_TRUE(Contains(flash->Err(), "the image changed during the update: " + served))
            << flash->Err();
        EXPECT_FALSE(device.HostSendsAnything(300ms)) << "bytes of the other file sent";
        // The record names the image the device was served, and why it stopped.
        const Bytes written = ReadFile(report);
        const std::string record(written.begin(), written.end());
        EXPECT_TRUE(Contains(record, "\"result\":\"image-changed\"")) << record;
        EXPECT_TRUE(Contains(
            record, "\"region_sha256\":\"" + vexor::testing::RegionSha256Of(image_, kRegion)))
            << record;
        break;
      }
      case Then::ShortRead:
        // The log line comes once the request is done with, and nothing was sent for it.
        EXPECT_TRUE(flash->WaitForOutput("log: файл рано окончился 256 ")) << flash->Out();
        EXPECT_FALSE(device.HostSendsAnything(300ms)) << "bytes sent for a short read";
        // The image's fault, said at once: the device would wait for a frame that never comes.
        EXPECT_EQ(flash->Wait(), 3) << flash->Err();
        EXPECT_TRUE(Contains(flash->Err(), ": image short read: " + served + " ends before block "))
            << flash->Err();
        EXPECT_FALSE(Contains(flash->Err(), "no line from the device")) << flash->Err();
        break;
      case Then::Missing:
        EXPECT_EQ(flash->Wait(), 3) << flash->Err();
        EXPECT_TRUE(
            Contains(flash->Err(), "image missing at a block request: нет доступа к " + served))
            << flash->Err();
        EXPECT_FALSE(device.HostSendsAnything(300ms)) << "bytes sent without an image";
        break;
    }
    EXPECT_EQ(flash->TermSignal(), 0);
  }
}

// The image replaced after the start's check but before the device's first request: the device
// gets the new image whole, and its record names the new image, not the one checked at start.
TEST_F(ImageFaultTest, TheRecordNamesTheImageTheDeviceWasServed) {
  const Bytes other = ImageBytes(Pattern(333, 1), Pattern(kOtherPayload, 77), kOtherDescription);
  const std::size_t otherTotal = kOtherPayload + kOtherDescription.size() + 8;
  const std::string served = dir_.Path("served.bin");
  std::filesystem::copy_file(image_, served);
  const std::string report = dir_.Path("report.jsonl");
  PlayedDevice device;
  // One block is all the device asks for: the identity record goes all the same.
  auto flash =
      StartFlash({"-p", device.Port(), "-i", served, "--report", report, "--allow-incomplete"});
  ASSERT_TRUE(device.AwaitPoll()) << flash->Err();
  WriteFile(served + ".new", other);
  std::filesystem::rename(served + ".new", served);
  device.Send("ASK100 001\r");
  const std::optional<Bytes> block = device.ReceiveFrame();
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, Slice(RegionOf(other, otherTotal), 0x100, 0x100));
  device.Send("ASK084 999\r");
  ASSERT_TRUE(device.ReceiveFrame());
  EXPECT_EQ(flash->Wait(), 0) << flash->Err();
  const Bytes written = ReadFile(report);
  const std::string record(written.begin(), written.end());
  EXPECT_TRUE(Contains(
      record, "\"region_sha256\":\"" + vexor::testing::RegionSha256Of(served, otherTotal) + "\""))
      << record;
  EXPECT_TRUE(Contains(record, "\"region_bytes\":" + std::to_string(otherTotal))) << record;
}

TEST_F(ImageFaultTest, ImageCutShortMidUpdateStopsTheUpdateAsChanged) {
  const std::string served = dir_.Path("served.bin");
  std::filesystem::copy_file(image_, served);
  std::string port;
  // Paced at 9600 baud (a quarter second a block), so the cut lands while block 10 or one of the
  // few after it is on the line, however late this process gets to it on a busy machine.
  auto sim = StartSim({"--timeout", "2", "--baud", "9600"}, &port, image_);
  auto flash = StartFlash({"-p", port, "-i", served, "--timeout", "5", "-v"});
  // Block 10 is asked for; it or one of the next few is the first to find the file cut short.
  ASSERT_TRUE(flash->WaitForOutput("device: ASK100 010")) << flash->Out() << flash->Err();
  ASSERT_EQ(::truncate(served.c_str(), 1000 + kRegion / 2), 0);
  // The flasher stops serving at the next request and hangs up; the simulator hears it.
  EXPECT_EQ(flash->Wait(), 3) << flash->Err();
  EXPECT_TRUE(Contains(flash->Err(), "the image changed during the update")) << flash->Err();
  EXPECT_EQ(sim->Wait(), 4) << sim->Out();
  const std::string verdict = vexor::testing::LastLine(sim->Out());
  EXPECT_TRUE(Contains(verdict, "FAIL: the host hung up before the end")) << verdict;
}

}  // namespace
}  // namespace vexor::faults
