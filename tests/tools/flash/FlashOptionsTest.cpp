// vexor-flash's command line: what it accepts, what it refuses, and its documented statuses.
#include <gtest/gtest.h>

#include "ExitCodes.h"
#include "FlashOptions.h"

namespace vexor::flash {
namespace {

using std::chrono::milliseconds;

TEST(FlashOptionsTest, GoodCommandLinesAreRead) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> ports;
    std::optional<std::string> image;
    bool test, quiet, listPorts;
    milliseconds timeout;
  } cases[] = {
      {{"-p", "ttyUSB0"}, {"/dev/ttyUSB0"}, std::nullopt, false, false, false, milliseconds(60000)},
      {{"--port", "/dev/pts/3", "-p", "ttyACM0", "-i", "fw.img", "--test", "--timeout", "2.5",
        "-q"},
       {"/dev/pts/3", "/dev/ttyACM0"},
       "fw.img",
       true,
       true,
       false,
       milliseconds(2500)},
      {{"--image", "a", "--port", "x", "--quiet", "--timeout", "1"},
       {"/dev/x"},
       "a",
       false,
       true,
       false,
       milliseconds(1000)},
      {{"--list-ports"}, {}, std::nullopt, false, false, true, milliseconds(60000)},
  };
  for (const auto& c : cases) {
    const ParsedFlashOptions parsed = ParseFlashOptions(c.args);
    ASSERT_EQ(parsed.error, "") << c.args.front();
    EXPECT_EQ(parsed.options.ports, c.ports);
    EXPECT_EQ(parsed.options.image, c.image);
    EXPECT_EQ(parsed.options.test, c.test);
    EXPECT_EQ(parsed.options.quiet, c.quiet);
    EXPECT_EQ(parsed.options.listPorts, c.listPorts);
    EXPECT_EQ(parsed.options.timeout, c.timeout);
  }
  // --help and --version answer whatever else the line holds.
  EXPECT_TRUE(ParseFlashOptions({"--help"}).options.help);
  EXPECT_EQ(ParseFlashOptions({"-p", "x", "-h"}).error, "");
  EXPECT_TRUE(ParseFlashOptions({"--version"}).options.version);
}

TEST(FlashOptionsTest, BadCommandLinesAreRefusedWithTheReason) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "at least one -p PORT is needed"},
      {{"--test"}, "at least one -p PORT is needed"},
      {{"-p"}, "-p needs a value"},
      {{"-p", ""}, "-p needs a port, not an empty text"},
      {{"-p", "x", "-i"}, "-i needs a value"},
      {{"-p", "x", "-i", "a", "-i", "b"}, "-i is given twice"},
      {{"-p", "x", "--timeout", "0"}, "--timeout takes seconds above 0, not '0'"},
      {{"-p", "x", "--timeout", "-1"}, "--timeout takes seconds above 0, not '-1'"},
      {{"-p", "x", "--timeout", "5s"}, "--timeout takes seconds above 0, not '5s'"},
      {{"-p", "x", "--timeout", "nan"}, "--timeout takes seconds above 0, not 'nan'"},
      {{"-p", "ttyUSB0", "-p", "/dev/ttyUSB0"}, "port /dev/ttyUSB0 is named twice"},
      {{"--list-ports", "-p", "x"}, "--list-ports takes no -p, -i or --test"},
      {{"--list-ports", "--test"}, "--list-ports takes no -p, -i or --test"},
      {{"-p", "x", "extra"}, "unknown argument 'extra'"},
      {{"-x"}, "unknown argument '-x'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFlashOptions(c.args).error, c.error) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(FlashOptionsTest, HelpDocumentsEveryExitStatus) {
  const std::string usage = kFlashUsage;
  for (int status : {exit_code::kOk, exit_code::kUsage, exit_code::kDeviceError,
                     exit_code::kImageMissing, exit_code::kTimeout, exit_code::kHungUp,
                     exit_code::kInterrupted, exit_code::kTerminated}) {
    char row[16];
    std::snprintf(row, sizeof row, "\n  %3d  ", status);
    EXPECT_NE(usage.find(row), std::string::npos) << "no row for status " << status;
  }
}

}  // namespace
}  // namespace vexor::flash
