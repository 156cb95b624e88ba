// vexor-sim --summary: the traffic of a whole update both ways and its duration, from the first
// request to the identity frame, for measuring a host against the line's own limit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Messages.h"
#include "RequestPlanner.h"
#include "SimFixture.h"

namespace vexor::sim::e2e {
namespace {

struct Summary {
  long requests = -1, toHost = -1, fromHost = -1, micros = -1;
  bool read = false;
};

Summary ReadSummary(const std::string& path) {
  std::ifstream in(path);
  Summary s;
  s.read = static_cast<bool>(in >> s.requests >> s.toHost >> s.fromHost >> s.micros);
  std::string rest;
  if (in >> rest) s.read = false;  // exactly one line of four numbers
  return s;
}

// The stuffed size of every data frame the plan asks for, end bytes included.
long DataFrameBytes(const std::string& image, std::int32_t blockSize) {
  vexor::testing::Bytes file = vexor::testing::ReadFile(image);
  auto region = std::span(file).last(kTotal);
  long bytes = 0;
  std::vector<std::uint8_t> out(2 * kMaxBlockSize + 1);
  for (const BlockRequest& r : PlanRequests(kTotal, blockSize).requests) {
    bytes += static_cast<long>(StuffFrame(
        region.subspan(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.size)), out));
  }
  return bytes;
}

struct SummaryCase {
  std::string name;
  std::vector<std::string> args;
  std::int32_t blockSize;
  long lineBytes;      // one request line with its line end
  long baud;           // 0: unpaced
  long adapterMs = 0;  // a USB adapter's latency timer played; 0: none
};

void PrintTo(const SummaryCase& c, std::ostream* os) {
  *os << c.name;
}

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, CountsTheTrafficFromTheFirstRequestToTheIdentityFrame) {
  const SummaryCase& c = GetParam();
  SimFixture fixture;
  std::string summaryPath = fixture.Path("summary.txt");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--linger", "0", "--quiet", "--summary", summaryPath});

  HostRecord record = RunHost(fixture.Args(args), fixture.Plan());
  ASSERT_EQ(record.exitStatus, status::kOk) << Context(record);

  Summary s = ReadSummary(summaryPath);
  ASSERT_TRUE(s.read) << "the summary is one line of four numbers";
  const long requests = static_cast<long>(Requests(record).size());
  EXPECT_EQ(s.requests, requests);
  // Polls before the first request and line noise are not part of the update.
  EXPECT_EQ(s.toHost, requests * c.lineBytes);
  const long dataBytes = DataFrameBytes(fixture.image(), c.blockSize);
  // The identity frame: 132 bytes, a few of them perhaps stuffed, and the end byte.
  EXPECT_GE(s.fromHost, dataBytes + 133);
  EXPECT_LE(s.fromHost, dataBytes + 2 * 132 + 1);
  EXPECT_GT(s.micros, 0);
  if (c.baud > 0) {
    // A paced line cannot carry the bytes faster than 10 bits each at the baud rate.
    EXPECT_GE(s.micros, (s.toHost + s.fromHost) * 10 * 1'000'000 / c.baud);
  }
  if (c.adapterMs > 0) {
    // Every request line is shorter than a packet, so the adapter holds each for its timer.
    EXPECT_GE(s.micros, (requests - 1) * c.adapterMs * 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SummaryTest,
    ::testing::Values(
        SummaryCase{"Unpaced", {}, 0x100, 11, 0},
        SummaryCase{"Size010CrLf", {"--block-size", "010", "--line-end", "crlf"}, 0x010, 12, 0},
        SummaryCase{"AfterPollsAndNoise", {"--polls", "2", "--garbage", "5000"}, 0x100, 11, 0},
        SummaryCase{"Paced115200", {"--block-size", "FFF", "--baud", "115200"}, 0xFFF, 11, 115200},
        // Waits that end on time still never let the line run faster than its baud rate.
        SummaryCase{"Paced115200Precise", {"--baud", "115200", "--precise"}, 0x100, 11, 115200},
        // A USB adapter with its timer at the default, and at 1 ms on a paced line.
        SummaryCase{"Adapter16ms", {"--adapter-latency", "16"}, 0x100, 11, 0, 16},
        SummaryCase{"Adapter1msPaced",
                    {"--block-size", "010", "--baud", "115200", "--adapter-latency", "1"},
                    0x010,
                    11,
                    115200,
                    1}),
    [](const ::testing::TestParamInfo<SummaryCase>& row) { return row.param.name; });

TEST(SimSummary, AnUpdateCutShortLeavesTheFileEmpty) {
  SimFixture fixture;
  std::string summaryPath = fixture.Path("summary.txt");
  HostRecord record =
      RunHost(fixture.Args({"--hangup-at", "2", "--summary", summaryPath}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  std::ifstream in(summaryPath);
  ASSERT_TRUE(in.is_open()) << "the file is made at the start";
  EXPECT_EQ(in.peek(), std::ifstream::traits_type::eof());
}

TEST(SimSummary, PreciseGoesWithBaud) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  plan.openPort = false;
  HostRecord record = RunHost(fixture.Args({"--precise"}), plan);
  EXPECT_EQ(record.exitStatus, status::kSetup);
  EXPECT_EQ(record.FinalLine(), "FAIL: --precise goes with --baud");
}

TEST(SimSummary, AnUnwritableFileIsASetupError) {
  SimFixture fixture;
  std::string bad = fixture.Path("no-such-folder/summary.txt");
  HostPlan plan = fixture.Plan();
  plan.openPort = false;
  HostRecord record = RunHost(fixture.Args({"--summary", bad}), plan);
  EXPECT_EQ(record.exitStatus, status::kSetup);
  EXPECT_EQ(record.FinalLine(),
            "FAIL: cannot write the summary file " + bad + ": No such file or directory");
}

}  // namespace
}  // namespace vexor::sim::e2e
