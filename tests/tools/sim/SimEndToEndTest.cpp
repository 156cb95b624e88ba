// The real vexor-sim program against a host played with the update core over a real
// pseudo-terminal: whole updates, the simulator's verdicts on broken hosts, and its faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "SimHost.h"
#include "TestFiles.h"

namespace vexor::sim::e2e {
namespace {

namespace status = exit_status;

// T = 12000 = 2^5 x 3 x 5^3 fits every block size tried here: 750 blocks of 0x010; 46 of 0x100
// and a tail of 240 bytes (block 49); 2 of 0xFFF and a tail of 4000 bytes (block 2).
const std::string kDescription = "VXTEST(1-9) /bild 19:49 02.06.16 /code 19:49 02.06.16";
constexpr std::size_t kTotal = 12000;

class SimFixture {
 public:
  SimFixture() {
    // A base before the region, so that region offsets and file offsets differ; the payload
    // pattern holds the frame's special bytes C0 and DB many times.
    vexor::testing::Bytes payload = vexor::testing::Pattern(kTotal - kDescription.size() - 8, 3);
    vexor::testing::WriteFile(
        image_, vexor::testing::ImageBytes(vexor::testing::Pattern(777, 1), payload, kDescription));
  }

  std::string Path(std::string_view name) const { return dir_.Path(name); }
  const std::string& image() const { return image_; }

  HostPlan Plan() const {
    HostPlan plan;
    plan.imagePath = image_;
    return plan;
  }

  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args{"--image", image_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

 private:
  vexor::testing::TempDir dir_;
  std::string image_ = dir_.Path("image.bin");
};

// Every "ASKsss nnn" line the host saw, as "sss nnn".
std::vector<std::string> Requests(const HostRecord& record) {
  std::vector<std::string> requests;
  for (const std::string& line : record.lines) {
    if (line.starts_with("ASK")) requests.push_back(line.substr(3));
  }
  return requests;
}

std::string Context(const HostRecord& record) {
  return "simulator output:\n" + record.output;
}

// --- Whole updates -------------------------------------------------------------------------

struct UpdateCase {
  std::string name;
  std::vector<std::string> args;
  std::size_t blocks;
  std::string lastRequest;  // the last data request, "sss nnn"
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
  *os << c.name;
}

class FullUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(FullUpdateTest, VerifiesEveryByteAndTheRecord) {
  const UpdateCase& c = GetParam();
  SimFixture fixture;
  std::string timingPath = fixture.Path("timing.txt");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--linger", "0", "--timing", timingPath});

  HostRecord record = RunHost(fixture.Args(args), fixture.Plan());

  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_TRUE(record.FirstLine().starts_with("/dev/pts/")) << record.FirstLine();
  EXPECT_TRUE(record.FinalLine().starts_with("OK: 12000 bytes in " + std::to_string(c.blocks) +
                                             " blocks verified, identity VXTEST(1-9) 20"))
      << record.FinalLine();
  EXPECT_EQ(record.Count(LineOutcome::BlockSent), c.blocks);
  EXPECT_EQ(record.Count(LineOutcome::IdentitySent), 1u);
  EXPECT_EQ(record.Count(LineOutcome::ShortRead), 0u);

  // The requests: blocks 0, 1, ... then the last data block, then the record.
  std::vector<std::string> requests = Requests(record);
  ASSERT_EQ(requests.size(), c.blocks + 1);
  EXPECT_EQ(requests[0].substr(3), " 000");
  EXPECT_EQ(requests[c.blocks - 1], c.lastRequest);
  EXPECT_EQ(requests.back(), "084 999");

  // The timing file has one "size number micros" line per answered request, in order.
  std::ifstream timing(timingPath);
  std::string line;
  std::size_t index = 0;
  while (std::getline(timing, line)) {
    ASSERT_LT(index, requests.size()) << line;
    std::istringstream fields(line);
    long size = -1, number = -1, micros = -1;
    fields >> size >> number >> micros;
    EXPECT_EQ(size, std::stol(requests[index].substr(0, 3), nullptr, 16)) << line;
    EXPECT_EQ(number, std::stol(requests[index].substr(4))) << line;
    EXPECT_GE(micros, 0) << line;
    ++index;
  }
  EXPECT_EQ(index, requests.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullUpdateTest,
    ::testing::Values(UpdateCase{"Size010", {"--block-size", "010"}, 750, "010 749"},
                      UpdateCase{"Size100", {"--block-size", "100"}, 47, "0F0 049"},
                      UpdateCase{"SizeFFF", {"--block-size", "FFF"}, 3, "FA0 002"},
                      UpdateCase{"Paced115200BaudAfterThreePolls",
                                 {"--baud", "115200", "--polls", "3", "--quiet"},
                                 47,
                                 "0F0 049"}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

TEST(SimEndToEnd, QuietPrintsOnlyThePathAndTheOutcome) {
  SimFixture fixture;
  HostRecord record = RunHost(fixture.Args({"--quiet", "--linger", "0"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_EQ(std::count(record.output.begin(), record.output.end(), '\n'), 2) << record.output;
}

// --- Line ends -----------------------------------------------------------------------------

class LineEndTest : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(LineEndTest, EndsEveryLineAsAsked) {
  const auto& [name, bytes] = GetParam();
  SimFixture fixture;
  HostRecord record = RunHost(fixture.Args({"--line-end", name, "--linger", "0"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_NE(record.received.find("ASK100 000" + bytes + "ASK100 001" + bytes + "ASK100 002"),
            std::string::npos);
  EXPECT_NE(record.received.find("ASK084 999" + bytes), std::string::npos);
  EXPECT_EQ(Requests(record).size(), 48u);
}

INSTANTIATE_TEST_SUITE_P(Table, LineEndTest,
                         ::testing::Values(std::pair<std::string, std::string>{"cr", "\r"},
                                           std::pair<std::string, std::string>{"lf", "\n"},
                                           std::pair<std::string, std::string>{"crlf", "\r\n"}),
                         [](const auto& info) { return info.param.first; });

// --- Broken hosts --------------------------------------------------------------------------

TEST(SimEndToEnd, ACorruptedByteFailsNamingBlockOffsetAndIndex) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  plan.corruptFrame = 2;
  HostRecord record = RunHost(fixture.Args({}), plan);

  EXPECT_EQ(record.exitStatus, status::kMismatch) << Context(record);
  ASSERT_GE(record.corruptedIndex, 0);
  std::string index = std::to_string(record.corruptedIndex);
  EXPECT_TRUE(record.FinalLine().starts_with("FAIL: block 2 (size 0x100, offset 512): byte " +
                                             index + " (region offset " +
                                             std::to_string(512 + record.corruptedIndex) + ")"))
      << record.FinalLine();
  EXPECT_EQ(Requests(record).size(), 3u) << "no request after the bad block";
}

struct BrokenHostCase {
  std::string name;
  std::vector<std::string> args;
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
  c.adjust(plan);
  HostRecord record = RunHost(fixture.Args(c.args), plan);
  EXPECT_EQ(record.exitStatus, c.exitStatus) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with(c.finalLine)) << record.FinalLine();
}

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
        BrokenHostCase{"HangsUpAfterThreeFrames",
                       {},
                       [](HostPlan& p) { p.hangUpAfterFrames = 3; },
                       status::kHungUp,
                       "FAIL: the host hung up before the end, while waiting for the frame of "
                       "block 3"}),
    [](const ::testing::TestParamInfo<BrokenHostCase>& info) { return info.param.name; });

// --- Faults on purpose ---------------------------------------------------------------------

TEST(SimEndToEnd, GarbageBeforeTheFirstRequestIsIgnoredByTheHost) {
  SimFixture fixture;
  HostRecord record =
      RunHost(fixture.Args({"--garbage", "100000", "--linger", "0"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with("OK: 12000 bytes in 47 blocks verified"));
  // Every line the handler acted on is one of the simulator's requests.
  EXPECT_EQ(record.Count(LineOutcome::BlockSent), 47u);
  EXPECT_EQ(record.Count(LineOutcome::IdentitySent), 1u);
  EXPECT_EQ(record.Count(LineOutcome::Ignored), record.results.size() - 48);
  EXPECT_GT(record.results.size(), 1000u) << "the noise should make many lines";
  EXPECT_GE(record.received.find("ASK100 000\r"), 100000u);
}

struct ErrorCase {
  std::string name;
  std::vector<std::string> args;
  std::string line;
  LineOutcome outcome;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class ErrorFaultTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorFaultTest, DeliversTheErrorLineAfterTheBlock) {
  const ErrorCase& c = GetParam();
  SimFixture fixture;
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--error-at", "2", "--linger", "0.3"});
  HostRecord record = RunHost(fixture.Args(args), fixture.Plan());

  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_EQ(record.FinalLine(), "OK: error line \"" + c.line +
                                    "\" delivered after block 2 as asked (3 blocks verified)");
  std::vector<std::string> expected{"ASK100 000", "ASK100 001", "ASK100 002", c.line};
  EXPECT_EQ(record.lines, expected);
  ASSERT_EQ(record.results.size(), 4u);
  EXPECT_EQ(record.results[3].outcome, c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorFaultTest,
    ::testing::Values(
        ErrorCase{"ModelMismatch", {"--error", "1"}, "Err     1", LineOutcome::DeviceError},
        ErrorCase{"IgnoredCode10", {"--error", "10"}, "Err    10", LineOutcome::ErrorIgnored},
        ErrorCase{
            "RawLine", {"--error-line", "Err   1x"}, "Err   1x", LineOutcome::ConversionError}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(SimEndToEnd, HangsUpAfterTheBlockAsked) {
  SimFixture fixture;
  HostRecord record = RunHost(fixture.Args({"--hangup-at", "2"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_EQ(record.FinalLine(), "OK: hung up after block 2 as asked (3 blocks verified)");
  EXPECT_TRUE(record.sawHangUp);
  EXPECT_EQ(Requests(record).size(), 3u);
}

// --- Test mode -----------------------------------------------------------------------------

TEST(SimEndToEnd, AnswersEveryAskInTestModeUntilTheHostHangsUp) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  plan.asks = 3;
  HostRecord record = RunHost(fixture.Args({"--linger", "forever"}), plan);

  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  std::vector<std::string> tags;
  for (const std::string& line : record.lines) {
    if (line.starts_with("TAG")) tags.push_back(line);
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"TAG none 1", "TAG none 2", "TAG none 3"}));
  EXPECT_TRUE(record.FinalLine().ends_with("; 3 asks answered in test mode")) << record.FinalLine();
}

TEST(SimEndToEnd, SigtermEndsTestModeCleanlyAndRemovesTheLink) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  plan.portPath = fixture.Path("ttyVEXOR");
  plan.signal = SIGTERM;
  plan.signalAfterLine = 47;  // the request for the record, once served
  HostRecord record = RunHost(fixture.Args({"--linger", "forever", "--link", plan.portPath}), plan);

  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with("OK: 12000 bytes in 47 blocks verified"));
  EXPECT_NE(record.output.find("stopped by SIGTERM"), std::string::npos) << record.output;
  struct stat info {};
  EXPECT_NE(::lstat(plan.portPath.c_str(), &info), 0) << "the link is still there";
}

TEST(SimEndToEnd, SigintBeforeTheEndFailsWithStatus130) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  plan.serve = false;  // block 0 never comes
  plan.signal = SIGINT;
  plan.signalAfterLine = 0;
  HostRecord record = RunHost(fixture.Args({"--timeout", "30"}), plan);

  EXPECT_EQ(record.exitStatus, status::kSignalBase + SIGINT) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with(
      "FAIL: stopped by SIGINT while waiting for the frame of block 0"))
      << record.FinalLine();
}

// --- Command line and setup ----------------------------------------------------------------

struct SetupCase {
  std::string name;
  std::vector<std::string> args;  // after --image IMAGE (unless the case replaces it)
  bool withImage;
  std::string failure;  // text in the FAIL line
};

void PrintTo(const SetupCase& c, std::ostream* os) {
  *os << c.name;
}

class SetupErrorTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupErrorTest, RefusesAtStartWithStatus1) {
  const SetupCase& c = GetParam();
  SimFixture fixture;
  std::vector<std::string> args = c.withImage ? fixture.Args(c.args) : c.args;
  HostRecord record = RunHost(args, fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kSetup) << Context(record);
  EXPECT_TRUE(record.FirstLine().starts_with("FAIL: ")) << "no terminal was offered";
  EXPECT_NE(record.FinalLine().find(c.failure), std::string::npos) << record.FinalLine();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupErrorTest,
    ::testing::Values(
        SetupCase{"NoImage", {}, false, "--image is needed"},
        SetupCase{"MissingImage",
                  {"--image", "/nonexistent/image.bin"},
                  false,
                  "/nonexistent/image.bin: No such file or directory"},
        SetupCase{
            "TooManyBlocks", {"--block-size", "00A"}, true, "T = 12000 bytes needs 1200 blocks"},
        SetupCase{"BlockSizeTooBig", {"--block-size", "1000"}, true, "--block-size"},
        SetupCase{"UnknownOption", {"--frobnicate"}, true, "unknown argument '--frobnicate'"},
        SetupCase{"BadLineEnd", {"--line-end", "cr-lf"}, true, "--line-end"},
        SetupCase{"ErrorWithoutBlock", {"--error", "1"}, true, "--error-at"},
        SetupCase{"FaultPastTheLastBlock", {"--hangup-at", "47"}, true, "requests 0..46"},
        SetupCase{"BadLinger", {"--linger", "soon"}, true, "--linger"}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vexor::sim::e2e
