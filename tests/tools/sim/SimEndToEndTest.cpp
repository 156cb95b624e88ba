// The real vexor-sim program against a host played with the update core over a real
// pseudo-terminal: whole updates, and the simulator's verdicts on broken hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SimFixture.h"

namespace vexor::sim::e2e {
namespace {

// --- Whole updates -------------------------------------------------------------------------

struct UpdateCase {
  // The count in blocks covers data blocks only; the identity record comes on top of it.
  std::string name;
  std::vector<std::string> args;
  std::size_t blocks;
  std::string lastRequest;  // the last data request, "sss nnn"
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
  *os << c.name;
}

class FullUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

// Runs one whole update and checks it from three sides: the simulator's exit status and final
// line, what the host saw and sent, and the timing file.
TEST_P(FullUpdateTest, VerifiesEveryByteAndTheRecord) {
  const UpdateCase& c = GetParam();
  SimFixture fixture;
  std::string timingPath = fixture.Path("timing.txt");
  std::vector<std::string> args = c.args;
  // With no linger the program does not stay on after the outcome, which keeps the run short.
  args.insert(args.end(), {"--linger", "0", "--timing", timingPath});

  HostRecord record = RunHost(fixture.Args(args), fixture.Plan());

  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_TRUE(record.FirstLine().starts_with("/dev/pts/")) << record.FirstLine();
  // The stamp depends on when the test runs, so the text stops after the "20" of its year.
  EXPECT_TRUE(record.FinalLine().starts_with("OK: 12000 bytes in " + std::to_string(c.blocks) +
                                             " blocks verified, identity VXTEST(1-9) 20"))
      << record.FinalLine();
  EXPECT_EQ(record.Count(LineOutcome::BlockSent), c.blocks);
  EXPECT_EQ(record.Count(LineOutcome::IdentitySent), 1u);
  // A short read would mean that the device asked for bytes past the end of the region.
  EXPECT_EQ(record.Count(LineOutcome::ShortRead), 0u);

  // The requests: blocks 0, 1, ... then the last data block, then the record.
  std::vector<std::string> requests = Requests(record);
  // The extra request is the one for the record. This has to be an ASSERT, as the lines below
  // index into the list.
  ASSERT_EQ(requests.size(), c.blocks + 1);
  // Skips the three size digits, which differ from row to row.
  EXPECT_EQ(requests[0].substr(3), " 000");
  EXPECT_EQ(requests[c.blocks - 1], c.lastRequest);
  EXPECT_EQ(requests.back(), "084 999");

  // The timing file has one "size number micros" line per answered request, in order.
  std::ifstream timing(timingPath);
  std::string line;
  std::size_t index = 0;
  while (std::getline(timing, line)) {
    // Stops at a surplus line before requests[index] would run past the end.
    ASSERT_LT(index, requests.size()) << line;
    std::istringstream fields(line);
    // A field missing at the end of a line keeps its -1, so a line without micros fails the check
    // below.
    long size = -1, number = -1, micros = -1;
    fields >> size >> number >> micros;
    // The request carries the size in hex and the timing file in decimal: "0F0" there is 240 here.
    EXPECT_EQ(size, std::stol(requests[index].substr(0, 3), nullptr, 16)) << line;
    EXPECT_EQ(number, std::stol(requests[index].substr(4))) << line;
    EXPECT_GE(micros, 0) << line;
    ++index;
  }
  // Catches a file with too few lines, and one that could not be opened, for which the loop never
  // runs.
  EXPECT_EQ(index, requests.size());
}

// The region has 12000 bytes. At 0x010 that is 750 full blocks. At 0x100, 46 blocks reach 11776
// and leave 224 bytes; the smallest divisor of 12000 that covers them is 240, so the last request
// is 0F0 with number 49 (12000 / 240 - 1). At 0xFFF, two blocks leave 3810 bytes, and 4000 gives
// FA0 with number 2.
INSTANTIATE_TEST_SUITE_P(
    Table, FullUpdateTest,
    ::testing::Values(UpdateCase{"Size010", {"--block-size", "010"}, 750, "010 749"},
                      UpdateCase{"Size100", {"--block-size", "100"}, 47, "0F0 049"},
                      UpdateCase{"SizeFFF", {"--block-size", "FFF"}, 3, "FA0 002"},
                      UpdateCase{"Paced115200BaudAfterThreePolls",
                                 {"--baud", "115200", "--polls", "3", "--quiet"},
                                 47,
                                 "0F0 049"}),
    [](const ::testing::TestParamInfo<UpdateCase>& row) { return row.param.name; });

TEST(SimEndToEnd, QuietPrintsOnlyThePathAndTheOutcome) {
  SimFixture fixture;
  HostRecord record = RunHost(fixture.Args({"--quiet", "--linger", "0"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  // One line end for the path and one for the outcome; a progress line would raise the count.
  EXPECT_EQ(std::count(record.output.begin(), record.output.end(), '\n'), 2) << record.output;
}

// --- Line ends -----------------------------------------------------------------------------

class LineEndTest : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(LineEndTest, EndsEveryLineAsAsked) {
  const auto& [name, bytes] = GetParam();
  SimFixture fixture;
  HostRecord record = RunHost(fixture.Args({"--line-end", name, "--linger", "0"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  // Three requests in a row are matched as one text, so a stray byte between them, such as a line
  // feed after the "\r" of "cr", breaks the match.
  EXPECT_NE(record.received.find("ASK100 000" + bytes + "ASK100 001" + bytes + "ASK100 002"),
            std::string::npos);
  EXPECT_NE(record.received.find("ASK084 999" + bytes), std::string::npos);
  // 47 data blocks and the identity record: the line end must not change what is asked for.
  EXPECT_EQ(Requests(record).size(), 48u);
}

INSTANTIATE_TEST_SUITE_P(Table, LineEndTest,
                         ::testing::Values(std::pair<std::string, std::string>{"cr", "\r"},
                                           std::pair<std::string, std::string>{"lf", "\n"},
                                           std::pair<std::string, std::string>{"crlf", "\r\n"}),
                         [](const auto& row) { return row.param.first; });

// --- Broken hosts --------------------------------------------------------------------------

TEST(SimEndToEnd, ACorruptedByteFailsNamingBlockOffsetAndIndex) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  plan.spoil = HostPlan::Spoil::FlipByte;
  // Frames count from 0, so this is the third one, which carries block 2 at offset 2 x 256 = 512.
  plan.spoilFrame = 2;
  HostRecord record = RunHost(fixture.Args({}), plan);

  EXPECT_EQ(record.exitStatus, status::kMismatch) << Context(record);
  // The host reports which byte it flipped. The index must be real before it goes into the
  // expected text: for index 10 the region offset would be 522.
  ASSERT_GE(record.corruptedIndex, 0);
  std::string index = std::to_string(record.corruptedIndex);
  EXPECT_TRUE(record.FinalLine().starts_with("FAIL: block 2 (size 0x100, offset 512): byte " +
                                             index + " (region offset " +
                                             std::to_string(512 + record.corruptedIndex) + ")"))
      << record.FinalLine();
  // Blocks 0, 1 and 2 were asked for; the simulator stops at the first mismatch.
  EXPECT_EQ(Requests(record).size(), 3u) << "no request after the bad block";
}

struct BrokenHostCase {
  std::string name;
  std::vector<std::string> args;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*adjust)(HostPlan&);
  int exitStatus;
  std::string finalLine;  // the final line starts with this
};

void PrintTo(const BrokenHostCase& c, std::ostream* os) {
  *os << c.name;
}

class BrokenHostTest : public ::testing::TestWithParam<BrokenHostCase> {};

TEST_P(BrokenHostTest, EndsWithTheRightStatus) {
  const BrokenHostCase& c = GetParam();
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  // The plan starts out as that of a working host, and the row changes only the part it is about.
  c.adjust(plan);
  HostRecord record = RunHost(fixture.Args(c.args), plan);
  EXPECT_EQ(record.exitStatus, c.exitStatus) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with(c.finalLine)) << record.FinalLine();
}

// The rows tell the failures apart by status: silence ends in kTimeout, wrong bytes in kMismatch,
// a closed port in kHungUp. The rows that wait for silence set the timeout to 1 s to stay quick.
// In the last row the three frames served are blocks 0 to 2, so the simulator is waiting for block
// 3.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenHostTest,
    ::testing::Values(
        BrokenHostCase{"SilentHost",
                       {"--timeout", "1"},
                       [](HostPlan& p) { p.sendPolls = false; },
                       status::kTimeout,
                       "FAIL: timeout after 1 s while waiting for poll 1"},
        BrokenHostCase{"NoHostEverOpens",
                       {"--timeout", "1"},
                       [](HostPlan& p) { p.openPort = false; },
                       status::kTimeout,
                       "FAIL: timeout after 1 s while waiting for poll 1"},
        BrokenHostCase{"PollsButNeverServes",
                       {"--timeout", "1"},
                       [](HostPlan& p) { p.serve = false; },
                       status::kTimeout,
                       "FAIL: timeout after 1 s while waiting for the frame of block 0"},
        BrokenHostCase{"BadPoll",
                       {},
                       [](HostPlan& p) { p.badPoll = true; },
                       status::kMismatch,
                       "FAIL: protocol error before the first request: byte 2 of poll 1 is 0x41, "
                       "expected 0x4F"},
        BrokenHostCase{"BadEscape",
                       {},
                       [](HostPlan& p) {
                         // 0xDB opens an escape that 0x41 does not complete, so the frame fails
                         // while it is being decoded, before its bytes are compared with the
                         // region.
                         p.spoil = HostPlan::Spoil::BadEscape;
                         p.spoilFrame = 1;
                       },
                       status::kMismatch,
                       "FAIL: protocol error in the frame of block 1 (size 0x100, offset 256): "
                       "0xDB followed by 0x41 at frame byte 0"},
        BrokenHostCase{"FrameOneByteShort",
                       {},
                       [](HostPlan& p) {
                         // The frame still ends, only one byte early, so the outcome is a wrong
                         // length and not a timeout.
                         p.spoil = HostPlan::Spoil::DropLastByte;
                         p.spoilFrame = 1;
                       },
                       status::kMismatch,
                       "FAIL: block 1 (size 0x100, offset 256): the frame has 255 bytes, "
                       "expected 256"},
        // A poll that crosses the first request is the host's timer, not a broken frame ...
        BrokenHostCase{"LatePollBeforeTheFirstFrame",
                       {"--linger", "0"},
                       [](HostPlan& p) {
                         // The simulator has to drop this poll and still take the frame behind it
                         // as block 0, so the whole update goes through.
                         p.spoil = HostPlan::Spoil::PollBefore;
                         p.spoilFrame = 0;
                       },
                       status::kOk,
                       "OK: 12000 bytes in 47 blocks verified"},
        // ... but once a frame has come the timer is off, and a poll is a wrong frame.
        BrokenHostCase{"PollAfterTheFirstFrame",
                       {},
                       [](HostPlan& p) {
                         // The poll's first byte, 0x50, is compared with the first byte of block
                         // 1. The row therefore relies on the test region holding some other value
                         // at offset 256.
                         p.spoil = HostPlan::Spoil::PollBefore;
                         p.spoilFrame = 1;
                       },
                       status::kMismatch,
                       "FAIL: block 1 (size 0x100, offset 256): byte 0 (region offset 256) is "
                       "0x50"},
        BrokenHostCase{"HangsUpAfterThreeFrames",
                       {},
                       [](HostPlan& p) { p.hangUpAfterFrames = 3; },
                       status::kHungUp,
                       "FAIL: the host hung up before the end, while waiting for the frame of "
                       "block 3"}),
    [](const ::testing::TestParamInfo<BrokenHostCase>& row) { return row.param.name; });

}  // namespace
}  // namespace vexor::sim::e2e
