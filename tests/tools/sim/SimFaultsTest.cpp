// vexor-sim's deliberate faults, test mode, stop signals and start-up refusals, against a host
// played with the update core.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "SimFixture.h"

namespace vexor::sim::e2e {
namespace {

// --- Faults on purpose ---------------------------------------------------------------------

TEST(SimEndToEnd, GarbageBeforeTheFirstRequestIsIgnoredByTheHost) {
  // The default plan serves the whole update: 12000 bytes in blocks of 0x100 are 46 full blocks
  // and a tail, so 47 block requests and then one for the identity record.
  SimFixture fixture;
  HostRecord record =
      RunHost(fixture.Args({"--garbage", "100000", "--linger", "0"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with("OK: 12000 bytes in 47 blocks verified"));
  // Every line the handler acted on is one of the simulator's requests.
  EXPECT_EQ(record.Count(LineOutcome::BlockSent), 47u);
  EXPECT_EQ(record.Count(LineOutcome::IdentitySent), 1u);
  // 48 is the 47 blocks plus the one identity answer. Every other line must have been ignored, so
  // noise that the handler took for an error report or an answer breaks the equality.
  EXPECT_EQ(record.Count(LineOutcome::Ignored), record.results.size() - 48);
  EXPECT_GT(record.results.size(), 1000u) << "the noise should make many lines";
  EXPECT_GE(record.received.find("ASK100 000\r"), 100000u);
}

// One row of the table below. `args` choose the error, `line` is the exact text the host must
// record, without its line end, and `outcome` is what the handler must make of it. `name` becomes
// part of the test's name, so it must be unique and hold only letters, digits or underscores.
struct ErrorCase {
  std::string name;
  std::vector<std::string> args;
  std::string line;
  LineOutcome outcome;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase; otherwise failures print the parameter in a generic form.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class ErrorFaultTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorFaultTest, DeliversTheErrorLineAfterTheBlock) {
  const ErrorCase& c = GetParam();
  SimFixture fixture;
  std::vector<std::string> args = c.args;
  // Blocks count from 0, so an error at 2 comes after blocks 0, 1 and 2: three requests, then the
  // error line as the fourth and last.
  args.insert(args.end(), {"--error-at", "2", "--linger", "0.3"});
  HostRecord record = RunHost(fixture.Args(args), fixture.Plan());

  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_EQ(record.FinalLine(), "OK: error line \"" + c.line +
                                    "\" delivered after block 2 as asked (3 blocks verified)");
  std::vector<std::string> expected{"ASK100 000", "ASK100 001", "ASK100 002", c.line};
  EXPECT_EQ(record.lines, expected);
  // This must be an ASSERT, because the next line indexes results[3].
  ASSERT_EQ(record.results.size(), 4u);
  EXPECT_EQ(record.results[3].outcome, c.outcome);
}

// The rows cover three outcomes of the handler: a code that is reported, a code that is ignored,
// and text that is no number. The lambda names the tests by row instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorFaultTest,
    ::testing::Values(
        ErrorCase{"ModelMismatch", {"--error", "1"}, "Err     1", LineOutcome::DeviceError},
        ErrorCase{"IgnoredCode10", {"--error", "10"}, "Err    10", LineOutcome::ErrorIgnored},
        ErrorCase{
            "RawLine", {"--error-line", "Err   1x"}, "Err   1x", LineOutcome::ConversionError}),
    [](const ::testing::TestParamInfo<ErrorCase>& row) { return row.param.name; });

TEST(SimEndToEnd, HangsUpAfterTheBlockAsked) {
  SimFixture fixture;
  HostRecord record = RunHost(fixture.Args({"--hangup-at", "2"}), fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_EQ(record.FinalLine(), "OK: hung up after block 2 as asked (3 blocks verified)");
  // The host's reader sets this when reading the terminal returns 0 or a lasting error, so it
  // shows that the port really went away, beyond what the simulator says of itself.
  EXPECT_TRUE(record.sawHangUp);
  EXPECT_EQ(Requests(record).size(), 3u);
}

// --- Test mode -----------------------------------------------------------------------------

TEST(SimEndToEnd, AnswersEveryAskInTestModeUntilTheHostHangsUp) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  // The host sends its first ask after the identity frame and the next after each TAG line. At the
  // third TAG all 3 asks are spent and it closes the port, which is what ends a simulator told to
  // linger forever.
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
  // lstat looks at the link itself. stat would follow it and also fail for a link left dangling
  // after its terminal has gone.
  EXPECT_NE(::lstat(plan.portPath.c_str(), &info), 0) << "the link is still there";
}

TEST(SimEndToEnd, SigintBeforeTheEndFailsWithStatus130) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  // Without serving, no line reaches the handler, so the reader thread counts recorded lines
  // instead and sends the signal after the first one.
  plan.serve = false;  // block 0 never comes
  plan.signal = SIGINT;
  plan.signalAfterLine = 0;
  // The wait must outlast the signal's arrival, so that SIGINT and not an expired timeout ends the
  // run.
  HostRecord record = RunHost(fixture.Args({"--timeout", "30"}), plan);

  EXPECT_EQ(record.exitStatus, status::kSignalBase + SIGINT) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with(
      "FAIL: stopped by SIGINT while waiting for the frame of block 0"))
      << record.FinalLine();
}

// --- Regions no request ends exactly at ---------------------------------------------------

// An image whose region of `total` bytes holds `description`, at `path`.
std::string ImageOfRegion(const SimFixture& fixture, const std::string& name, std::size_t total,
                          const std::string& description) {
  const std::string path = fixture.Path(name);
  // The base is empty, so the region starts at the beginning of the file. The payload takes what
  // the description and 8 further bytes leave; `total` must be at least their sum, or the unsigned
  // subtraction wraps.
  vexor::testing::WriteFile(
      path, vexor::testing::ImageBytes(
                {}, vexor::testing::Pattern(total - description.size() - 8, 5), description));
  return path;
}

// T = 10007 is prime: after 39 blocks of 0x100 the furthest last request is block 434 of 0x017
// bytes, ending 2 bytes short of T, inside the trailer. The payload is whole: the device pulls
// it and the host serves it as it would any other.
TEST(SimEndToEnd, PullsThePayloadWhenNoRequestEndsAtTheRegionsEnd) {
  SimFixture fixture;
  HostPlan plan = fixture.Plan();
  plan.imagePath = ImageOfRegion(fixture, "prime.bin", 10007, "VXTEST(1-9) x");
  // The arguments are built by hand because fixture.Args would name the fixture's own image. The
  // simulator and the plan must name the same file, as the host serves what the plan says.
  HostRecord record = RunHost({"--image", plan.imagePath, "--linger", "0"}, plan);

  EXPECT_EQ(record.exitStatus, status::kOk) << Context(record);
  EXPECT_TRUE(record.FinalLine().starts_with("OK: 10005 bytes in 40 blocks verified"))
      << record.FinalLine();
  const std::vector<std::string> requests = Requests(record);
  // 40 block requests and the one for the record.
  ASSERT_EQ(requests.size(), 41u);
  // 0x017 is 23 bytes, so block 434 covers 9982 to 10005. It starts 2 bytes before 9984, where the
  // 39 full blocks end, so no gap is left.
  EXPECT_EQ(requests[39], "017 434");
  // The description has 13 characters, and with the 8 further bytes 21 follow the payload, which
  // ends at 10007 - 21 = 9986. The requests reach 10005, hence 19 of them.
  EXPECT_NE(record.errors.find("the payload and 19 of the 21 bytes after it"), std::string::npos)
      << record.errors;
}

// 458300 bytes in blocks of 0xFFF reach only byte 458289: a payload ending after it cannot be
// pulled, and the simulator says so before it offers a terminal.
TEST(SimEndToEnd, RefusesARegionWhosePayloadNoRequestReaches) {
  SimFixture fixture;
  const std::string image = ImageOfRegion(fixture, "large.bin", 458300, "V");
  HostRecord record = RunHost({"--image", image, "--block-size", "FFF"}, fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kSetup) << Context(record);
  // The payload ends at 458300 - 1 - 8 = 458291. The furthest request ends at 117 x 3917 = 458289,
  // which leaves 2 payload bytes out of reach.
  EXPECT_NE(record.FinalLine().find("cannot pull the payload of " + image +
                                    " with blocks of 0xFFF: no request reaches past byte 458289 "
                                    "of the region, and the payload ends at byte 458291"),
            std::string::npos)
      << record.FinalLine();
}

// --- Command line and setup ----------------------------------------------------------------

struct SetupCase {
  std::string name;
  std::vector<std::string> args;  // after --image IMAGE (unless the case replaces it)
  // When false, `args` are the whole command line, so a case can leave out --image or name a file
  // of its own.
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
  // The plan would open a port, but RunHost plays the host only when the first output line starts
  // with "/". After a refusal it just waits for the exit.
  HostRecord record = RunHost(args, fixture.Plan());
  EXPECT_EQ(record.exitStatus, status::kSetup) << Context(record);
  EXPECT_TRUE(record.FirstLine().starts_with("FAIL: ")) << "no terminal was offered";
  EXPECT_NE(record.FinalLine().find(c.failure), std::string::npos) << record.FinalLine();
}

// Several rows sit just past a limit: blocks of 0x00A are 10 bytes, and 12000 / 10 = 1200 is more
// than three digits can number; 0x1000 is one above 0xFFF; and block 47 is the first after the
// last block, 46.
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
    [](const ::testing::TestParamInfo<SetupCase>& row) { return row.param.name; });

}  // namespace
}  // namespace vexor::sim::e2e
