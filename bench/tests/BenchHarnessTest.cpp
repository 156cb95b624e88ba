// The benchmark harness itself: the figures it prints are only as good as its statistics, its
// readers of the simulator's files, the baseline receiver and the
// host it plays. Behaviour only; no timing is asserted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "BaselineReceiver.h"
#include "Counter.h"
#include "Fixtures.h"
#include "ImageInfo.h"
#include "ImagePacker.h"
#include "ManyDevices.h"
#include "StationRun.h"
#include "PseudoTerminal.h"
#include "SerialPort.h"
#include "Stats.h"
#include "UpdateRun.h"
#include "WorkDir.h"

namespace vexor::bench {
namespace {

using namespace std::chrono_literals;
using testing::Counter;

// The stream is a temporary, so it is flushed and closed by the end of the statement and a reader
// called next sees the whole text; trunc replaces what an earlier call wrote.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// --- Statistics and the simulator's files ----------------------------------------------------

TEST(Percentile, TakesTheNearestRank) {
  // The samples are out of order, so Percentile has to rank them itself. The rank is p percent of
  // the count, rounded up: p11 of ten is 1.1, so the 2nd smallest, 2; p99 is 9.9, so the 10th, 10;
  // p10 is exactly the 1st, 1. No samples give 0 rather than an error.
  const std::vector<double> ten{10, 1, 9, 2, 8, 3, 7, 4, 6, 5};
  struct Row {
    std::vector<double> samples;
    double p;
    double expected;
  } rows[] = {
      {ten, 50, 5}, {ten, 99, 10}, {ten, 100, 10}, {ten, 10, 1},
      {ten, 11, 2}, {{7}, 50, 7},  {{7}, 99, 7},   {{}, 50, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Percentile(row.samples, row.p), row.expected)
        << row.samples.size() << " samples, p" << row.p;
  }
  // With 1000 samples, p99 is the 990th smallest: ten samples lie above it.
  std::vector<double> thousand;
  // Pushed from 1000 down to 1, so the 990th element as stored is 11; getting 990 needs the
  // ranking.
  for (int i = 1000; i >= 1; --i) thousand.push_back(i);
  EXPECT_EQ(Percentile(thousand, 99), 990);
}

TEST(SimulatorFiles, ReadsTimingAndSummaryLines) {
  WorkDir dir;
  // A timing line is size, number, micros. The last one here is an identity record, 132 bytes
  // asked for as number 999, and it is kept as an entry like the data blocks.
  WriteText(dir.Path("timing"), "256 0 120\n256 1 95\n132 999 80\n");
  const std::vector<TimingLine> timing = ReadTimingFile(dir.Path("timing"));
  ASSERT_EQ(timing.size(), 3u);
  EXPECT_EQ(timing[1].size, 256);
  EXPECT_EQ(timing[1].number, 1);
  EXPECT_EQ(timing[2].micros, 80);

  // The fields are requests, bytes to the host, bytes from the host and microseconds, in that
  // order. The four numbers differ, so two fields swapped by the reader would show.
  WriteText(dir.Path("summary"), "113 1243 29573 2701234\n");
  const std::optional<TrafficLine> traffic = ReadSummaryFile(dir.Path("summary"));
  ASSERT_TRUE(traffic.has_value());
  EXPECT_EQ(traffic->requests, 113);
  EXPECT_EQ(traffic->bytesToHost, 1243);
  EXPECT_EQ(traffic->bytesFromHost, 29573);
  EXPECT_EQ(traffic->micros, 2701234);
}

TEST(SimulatorFiles, AnEmptySummaryIsNoneAndABadTimingLineIsAnError) {
  WorkDir dir;
  // An empty summary reads as no value, without a throw, whereas a timing file with one bad line
  // is refused whole: the good first line does not save it.
  WriteText(dir.Path("summary"), "");
  EXPECT_FALSE(ReadSummaryFile(dir.Path("summary")).has_value());
  WriteText(dir.Path("timing"), "256 0 120\nFAIL\n");
  EXPECT_THROW(ReadTimingFile(dir.Path("timing")), std::runtime_error);
  EXPECT_THROW(ReadTimingFile(dir.Path("missing")), std::runtime_error);
}

// --- The baseline receiver -------------------------------------------------------------------

TEST(BaselineReceiver, CutsLinesLikeTheCurrentReceiver) {
  // The test plays the device on the master end while the receiver reads the slave end through the
  // port. The port, mutex, lines and counter are declared before the receiver, which uses them
  // directly or through its callback; locals are destroyed in reverse order, so they outlive it.
  sim::PseudoTerminal pty = sim::OpenPseudoTerminal();
  serial::PortError error;
  std::unique_ptr<serial::SerialPort> port = serial::SerialPort::Open(pty.slavePath, &error);
  ASSERT_TRUE(port) << error.message;

  std::mutex mutex;
  std::vector<std::string> lines;
  Counter got;
  BaselineReceiver receiver(*port, [&](std::string line) {
    {
      // The line is stored before the count goes up, so four counts mean four stored lines. The
      // inner block frees the mutex before Add can wake the test.
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    }
    got.Add();
  });
  // Either \r or \n ends a line and empty lines are dropped, so "\r\n" and "\n\r\r" each end just
  // one. Of the 300 x's the first 255 are kept and the other 45 discarded, not turned into a
  // second line. The final "te" has no end yet and must be held until the next write completes it
  // as "test".
  const std::string bytes = "ASK100 001\r\nErr 10\n\r\r" + std::string(300, 'x') + "\rte";
  ASSERT_EQ(::write(pty.master.get(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::write(pty.master.get(), "st\r", 3), 3);
  ASSERT_EQ(got.WaitFor(4), 4);
  // Stopped before the mutex is taken, so a callback still under way can get it and finish; with
  // the mutex held here it would block.
  receiver.Stop();
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"ASK100 001", "Err 10", std::string(255, 'x'), "test"}));
}

// --- The host against the simulator ----------------------------------------------------------

class HostRun : public ::testing::TestWithParam<ReceiverKind> {};

// 20 data blocks and one identity record make 21 requests. The host's frames, the simulator's
// timing lines and its traffic summary count them separately and have to agree.
TEST_P(HostRun, ServesAWholeUpdateAndCountsIt) {
  WorkDir dir;
  const std::string firmware = dir.Path("firmware.bin");
  std::vector<char> bytes(3000);
  // The cast keeps the low byte. As 7 is odd, any 256 bytes in a row hold every byte value once,
  // 0xC0 included, which framing has to stuff.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  // The temporary stream closes at the semicolon, so the firmware is complete on disk before it is
  // packed.
  std::ofstream(firmware, std::ios::binary).write(bytes.data(), bytes.size());
  const Sample sample{firmware, "VXTEST(1-9) bench"};
  const std::string image = dir.Path("image.img");
  // 20 blocks of 0x100: the firmware repeated past its end.
  PackRepeated(sample, PayloadForBlocks(sample, 20, 0x100), image);
  // The packing is checked first: a region of any length but 5120 would throw off the counts
  // below.
  ASSERT_EQ(ReadImageInfo(image).total, 20 * 0x100);

  // The 0 is the line speed and means unpaced; GetParam() picks the receiver the host uses.
  const UpdateResult result =
      RunUpdate({VEXOR_SIM_PROGRAM, image, 0x100, 0, GetParam(), dir.path()});
  ASSERT_TRUE(result.ok()) << result.problem;
  EXPECT_TRUE(result.host.identitySent);
  // 5120 data bytes and the 132 of the identity record, 5252 in all: the data as it was before
  // stuffing and framing made the frames longer.
  EXPECT_EQ(result.host.bytesServed, 20u * 0x100 + 132);
  EXPECT_EQ(result.host.frames.size(), 21u);
  EXPECT_GT(result.host.cpu.count(), 0);
  EXPECT_EQ(result.timing.size(), 21u);
  // BlockMicros picks the timing lines of the given size, which leaves out the identity record's
  // 132 and gives 20 of the 21.
  EXPECT_EQ(result.BlockMicros(0x100).size(), 20u);
  ASSERT_TRUE(result.traffic.has_value());
  EXPECT_EQ(result.traffic->requests, 21);
  // A request is "ASK100 000" and one line end, 11 bytes, so 21 of them are 231.
  EXPECT_EQ(result.traffic->bytesToHost, 21 * 11);
  for (UpdateResult::HostPart part :
       {UpdateResult::HostPart::Whole, UpdateResult::HostPart::HandOff,
        UpdateResult::HostPart::Obrab, UpdateResult::HostPart::Write}) {
    // Each part has one sample per frame, the identity record's included. The size is asserted
    // first because min_element of an empty range returns its end, which must not be dereferenced.
    const std::vector<double> micros = result.HostMicros(part);
    ASSERT_EQ(micros.size(), 21u);
    EXPECT_GE(*std::min_element(micros.begin(), micros.end()), 0);
  }
}

TEST_P(HostRun, AnUnopenablePortIsReportedWithItsName) {
  // EXPECT_THROW checks the type alone, so the inner handler looks at the message and then
  // rethrows; without the rethrow the outer check would see no exception and fail.
  EXPECT_THROW(
      {
        try {
          BenchHost host(GetParam(), "/nonexistent/port", "/nonexistent/image");
        } catch (const std::runtime_error& error) {
          EXPECT_NE(std::string(error.what()).find("/nonexistent/port"), std::string::npos)
              << error.what();
          throw;
        }
      },
      std::runtime_error);
}

// The receiver's name becomes the test's suffix. gtest accepts letters, digits and underscores
// there and needs the names to differ.
INSTANTIATE_TEST_SUITE_P(Receivers, HostRun,
                         ::testing::Values(ReceiverKind::Current, ReceiverKind::Baseline),
                         [](const auto& row) { return std::string(NameOf(row.param)); });

// --- A flasher program against the simulator -------------------------------------------------

class FlasherRun : public ::testing::Test {
 protected:
  // gtest makes a new fixture object for each test, so each packs its own 20-block region, 5120
  // bytes, in its own folder and finds nothing left over from another.
  void SetUp() override {
    const std::string firmware = dir_.Path("firmware.bin");
    std::vector<char> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 5);
    std::ofstream(firmware, std::ios::binary).write(bytes.data(), bytes.size());
    const Sample sample{firmware, "VXTEST(1-9) bench"};
    PackRepeated(sample, PayloadForBlocks(sample, 20, 0x100), image_);
  }

  // Declared before image_, whose initialiser calls dir_.Path(): members are built in declaration
  // order, so swapping the two would use a folder not yet made.
  WorkDir dir_;
  const std::string image_ = dir_.Path("image.img");
};

TEST_F(FlasherRun, ServesAWholeUpdateThroughAFixedLink) {
  // As under Wine: the flasher opens a fixed path the simulator links to its terminal.
  const std::string link = dir_.Path("port");
  // The receiver field stays {} because the program in the second argument is the host. Port and
  // link are the same path: what the simulator links is what the flasher is told to open.
  const UpdateResult result = RunFlasher({VEXOR_SIM_PROGRAM, image_, 0x100, 0, {}, dir_.path()},
                                         {{VEXOR_FLASH_PROGRAM}, link, link, false});
  ASSERT_TRUE(result.ok()) << result.problem;
  EXPECT_TRUE(result.host.identitySent);
  EXPECT_EQ(result.timing.size(), 21u);
  EXPECT_EQ(result.BlockMicros(0x100).size(), 20u);
  ASSERT_TRUE(result.traffic.has_value());
  EXPECT_EQ(result.traffic->requests, 21);
  EXPECT_FALSE(std::filesystem::exists(link)) << "the simulator removes its link at exit";
}

TEST_F(FlasherRun, AFlasherThatFailsIsReportedWithItsStatusPromptly) {
  const auto start = std::chrono::steady_clock::now();
  const UpdateResult result = RunFlasher({VEXOR_SIM_PROGRAM, image_, 0x100, 0, {}, dir_.path()},
                                         {{VEXOR_FLASH_PROGRAM}, "/nonexistent/port", "", false});
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.host.identitySent);
  // rfind with position 0 can match at the start alone, so this asks whether the problem begins
  // with the program's name and status and lets further text follow.
  EXPECT_EQ(result.problem.rfind("vexor-flash exit status 1", 0), 0u) << result.problem;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the simulator's timeout waited";
}

TEST_F(FlasherRun, TheWindowServesAWholeUpdateWithItsLogFull) {
  const UpdateResult result =
      RunFlasher({VEXOR_SIM_PROGRAM, image_, 0x100, 0, {}, dir_.path()},
                 {{VEXOR_BENCH_WINDOW_PROGRAM, "--log-lines", "10000"}, "", "", false});
  ASSERT_TRUE(result.ok()) << result.problem;
  EXPECT_EQ(result.BlockMicros(0x100).size(), 20u);
}

// --- Many devices on one flasher -------------------------------------------------------------

TEST_F(FlasherRun, ManyDevicesAreEachServedAndTheCostsCounted) {
  const ManyDevicesRun run = RunManyDevices(
      {VEXOR_SIM_PROGRAM, VEXOR_FLASH_PROGRAM, image_, 0x100, 0, 3, dir_.path()});
  ASSERT_TRUE(run.ok()) << run.problem;
  ASSERT_EQ(run.traffic.size(), 3u);
  for (const TrafficLine& t : run.traffic) EXPECT_EQ(t.requests, 21);
  // The samples of the three devices come in one vector, 60 in all, without their identity
  // records; the traffic stays one entry per device, 21 requests each.
  EXPECT_EQ(run.blockMicros.size(), 3u * 20u) << "every device's data blocks, pooled";
  EXPECT_GT(run.hostCpu.count(), 0);
  EXPECT_GT(run.simCpu.count(), 0);
  EXPECT_GT(run.hostPeakKiB, 0);
  EXPECT_GT(run.UpdateSeconds(), 0);
  EXPECT_GE(run.DeviceSeconds(), run.UpdateSeconds());
}

TEST_F(FlasherRun, ManyDevicesWithAFailingFlasherSayWhyPromptly) {
  const auto start = std::chrono::steady_clock::now();
  const ManyDevicesRun run =
      RunManyDevices({VEXOR_SIM_PROGRAM, "/bin/false", image_, 0x100, 0, 2, dir_.path()});
  EXPECT_FALSE(run.ok());
  // The program is named by the last part of its path, so "/bin/false" is reported as "false".
  EXPECT_EQ(run.problem.rfind("false exit status 1", 0), 0u) << run.problem;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the simulators' timeout waited";
}

// --- Many devices in the station window ----------------------------------------------------

TEST_F(FlasherRun, TheStationWindowServesEveryDeviceAndIsClosedOnceAllAreRecorded) {
  const ManyDevicesRun run =
      RunStation({{VEXOR_SIM_PROGRAM, image_, 0x100, 0, 3, dir_.path()}, VEXOR_STATION_PROGRAM});
  ASSERT_TRUE(run.ok()) << run.problem;
  ASSERT_EQ(run.traffic.size(), 3u);
  for (const TrafficLine& t : run.traffic) EXPECT_EQ(t.requests, 21);
  EXPECT_EQ(run.blockMicros.size(), 3u * 20u);
  // The station writes its records into the work folder, one JSON object a line, so counting lines
  // counts the recorded devices.
  std::ifstream records(dir_.Path("station.jsonl"));
  int lines = 0;
  for (std::string line; std::getline(records, line); ++lines) {
    EXPECT_NE(line.find("\"operator\":\"Bench\""), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 3) << "one record a device";
  EXPECT_GT(run.hostCpuUpdating.count(), 0);
  EXPECT_LT(run.hostCpuUpdating, run.hostCpu) << "the window's start-up is not in the updates";
  EXPECT_GT(run.simCpu.count(), 0);
}

TEST_F(FlasherRun, AStationWindowThatDoesNotStartIsReportedPromptly) {
  const auto start = std::chrono::steady_clock::now();
  // /bin/false exits at once with status 1, so the run has to notice the exit rather than go on
  // waiting for the window.
  const ManyDevicesRun run =
      RunStation({{VEXOR_SIM_PROGRAM, image_, 0x100, 0, 2, dir_.path()}, "/bin/false"});
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(run.problem.rfind("vexor-station did not start", 0), 0u) << run.problem;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// --- The bare host, the yardstick ------------------------------------------------------------

// The simulator checks every byte it is sent: the yardstick must serve exactly what vexor-flash
// serves, tail blocks and identity record included, or its figures would be a different job.
struct BareCase {
  std::int32_t blockSize;
  // The region's 5120 bytes divided by the block size, rounded up, and one more: 0x100 gives 20 +
  // 1 = 21 and 0x010 gives 320 + 1 = 321; 0x0FF gives 20 whole blocks and a tail of 20 bytes, so
  // 22; 0x300 gives 6 and a tail of 512, so 8.
  int requests;  // data blocks and the identity record
  bool readImage = false;  // --read-image: each block read from the file at its request
};

// FlasherRun already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class BareHostRun : public FlasherRun, public ::testing::WithParamInterface<BareCase> {};

TEST_P(BareHostRun, ServesAWholeUpdateTheSimulatorVerifies) {
  const BareCase c = GetParam();
  std::vector<std::string> command{VEXOR_BENCH_BARE_HOST_PROGRAM};
  // The option changes where the blocks come from and not what is sent, so the expected request
  // counts are the same with it and without.
  if (c.readImage) command.push_back("--read-image");
  const UpdateResult result = RunFlasher({VEXOR_SIM_PROGRAM, image_, c.blockSize, 0, {}, dir_.path()},
                                         {command, "", "", false});
  ASSERT_TRUE(result.ok()) << result.problem;
  ASSERT_TRUE(result.traffic.has_value());
  EXPECT_EQ(result.traffic->requests, c.requests);
}

// The region is 20 blocks of 0x100: whole blocks at 0x100 and 0x010, a tail at 0x0FF and 0x300;
// frames from memory, and read from the file at each request.
INSTANTIATE_TEST_SUITE_P(BlockSizes, BareHostRun,
                         ::testing::Values(BareCase{0x100, 21}, BareCase{0x010, 321},
                                           BareCase{0x0FF, 22}, BareCase{0x300, 8},
                                           BareCase{0x100, 21, true}, BareCase{0x010, 321, true},
                                           BareCase{0x0FF, 22, true}, BareCase{0x300, 8, true}),
                         [](const auto& row) {
                           // The size appears in decimal, as in Block256 or Block16. Each size is
                           // listed twice, so the suffix is what keeps the names apart.
                           return "Block" + std::to_string(row.param.blockSize) +
                                  (row.param.readImage ? "ReadingTheImage" : "");
                         });

TEST_F(FlasherRun, ManyDevicesOnTheBareHostAreEachServed) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--read-image"}}) {
    // Both rounds use the same folder and image; the last field adds its options to the bare
    // host's command line.
    const ManyDevicesRun run = RunManyDevices({VEXOR_SIM_PROGRAM, VEXOR_BENCH_BARE_HOST_PROGRAM,
                                               image_, 0x100, 0, 3, dir_.path(), options});
    ASSERT_TRUE(run.ok()) << run.problem;
    ASSERT_EQ(run.traffic.size(), 3u);
    for (const TrafficLine& t : run.traffic) EXPECT_EQ(t.requests, 21);
  }
}

}  // namespace
}  // namespace vexor::bench
