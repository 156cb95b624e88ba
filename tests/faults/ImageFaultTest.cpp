// The image file changing under vexor-flash in the middle of an update: cut short, replaced by
// another image, by a folder or a FIFO, removed. Every request reopens the file, so each change
// shows at the next request: served from what is there now and from nothing else, a short read
// with nothing sent, or the end for a missing image -- never a hang.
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
  enum class Then { Served, ShortRead, Missing };
  const Bytes other = ImageBytes(Pattern(333, 1), Pattern(kOtherPayload, 77), kOtherDescription);
  const std::size_t otherTotal = kOtherPayload + kOtherDescription.size() + 8;
  const std::size_t cut = 1000 + kRegion / 2;  // inside the payload: the trailer is gone
  const struct {
    std::string change;
    std::function<void(const std::string& path)> make;
    Then then;
    Bytes frame;  // Served: block 1 of 0x100 as the device must receive it
  } cases[] = {
      {"cut short in the payload",
       [&](const std::string& p) { ::truncate(p.c_str(), cut); },
       Then::ShortRead,
       {}},
      {"emptied", [](const std::string& p) { ::truncate(p.c_str(), 0); }, Then::ShortRead, {}},
      {"replaced by another image",
       [&](const std::string& p) {
         WriteFile(p + ".new", other);
         std::filesystem::rename(p + ".new", p);
       },
       Then::Served, Slice(RegionOf(other, otherTotal), 0x100, 0x100)},
      {"replaced by a FIFO",
       [](const std::string& p) {
         std::filesystem::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       Then::ShortRead,
       {}},
      {"replaced by a folder",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       Then::Missing,
       {}},
      {"removed", [](const std::string& p) { std::filesystem::remove(p); }, Then::Missing, {}},
  };
  const Bytes original = ReadFile(image_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string served = dir_.Path("served.bin");
    std::filesystem::remove_all(served);
    WriteFile(served, original);

    PlayedDevice device;
    // The first poll comes after 1.5 s: a shorter silence limit would end before it. Two
    // blocks are all the device asks for: the identity record goes all the same.
    auto flash =
        StartFlash({"-p", device.Port(), "-i", served, "--timeout", "2", "--allow-incomplete"});
    ASSERT_TRUE(device.AwaitPoll()) << flash->Err();
    device.Send("ASK100 000\r");
    const std::optional<Bytes> first = device.ReceiveFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Slice(RegionOf(original, kRegion), 0, 0x100));

    c.make(served);
    device.Send("ASK100 001\r");
    switch (c.then) {
      case Then::Served: {
        const std::optional<Bytes> next = device.ReceiveFrame();
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, c.frame) << "not block 1 of the new file's region";
        device.Send("ASK084 999\r");
        const std::optional<Bytes> identity = device.ReceiveFrame();
        ASSERT_TRUE(identity);
        const std::string name = "RFID-Y(1-255)";
        EXPECT_EQ(std::string(identity->begin(), identity->begin() + name.size()), name);
        EXPECT_EQ(flash->Wait(), 0) << flash->Err();
        break;
      }
      case Then::ShortRead:
        // The log line comes once the request is done with, and nothing was sent for it.
        EXPECT_TRUE(flash->WaitForOutput("log: файл рано окончился 256 ")) << flash->Out();
        EXPECT_FALSE(device.HostSendsAnything(300ms)) << "bytes sent for a short read";
        // The image's fault, said at once: the device would wait for a frame that never comes.
        EXPECT_EQ(flash->Wait(), 3) << flash->Err();
        EXPECT_TRUE(Contains(flash->Err(), "image short read: " + served + " gave "))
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

TEST_F(ImageFaultTest, ImageCutShortMidUpdateEndsTheUpdateAtOnceAsAnImageFault) {
  const std::string served = dir_.Path("served.bin");
  std::filesystem::copy_file(image_, served);
  std::string port;
  // Paced at 9600 baud (a quarter second a block), so the cut lands while block 10 or one of the
  // few after it is on the line, however late this process gets to it on a busy machine.
  auto sim = StartSim({"--timeout", "2", "--baud", "9600"}, &port, image_);
  const std::string report = dir_.Path("line.jsonl");
  // A silence limit far beyond the simulator's: the flasher must not wait for it.
  auto flash = StartFlash({"-p", port, "-i", served, "--timeout", "60", "-v", "--report", report});
  // Block 10 is asked for; it or one of the next few is the first to find the file cut short.
  ASSERT_TRUE(flash->WaitForOutput("device: ASK100 010")) << flash->Out() << flash->Err();
  ASSERT_EQ(::truncate(served.c_str(), 1000 + kRegion / 2), 0);
  EXPECT_EQ(flash->Wait(), 3) << flash->Err();
  EXPECT_TRUE(Contains(flash->Out(), "log: файл рано окончился 256 ")) << flash->Out();
  EXPECT_TRUE(Contains(flash->Err(), "image short read: " + served + " gave ")) << flash->Err();
  const std::string record = vexor::testing::Text(ReadFile(report));
  EXPECT_TRUE(Contains(record, "\"result\":\"image-short-read\"")) << record;
  EXPECT_TRUE(Contains(record, "\"exit_status\":3")) << record;
  // The flasher let go of the line at once: the simulator sees the host hang up (status 4)
  // before its own 2 s limit for a frame would make it give up (status 3).
  EXPECT_EQ(sim->Wait(), 4) << sim->Out();
}

}  // namespace
}  // namespace vexor::faults
