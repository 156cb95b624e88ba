// vexor-flash's command line: what it accepts in which forms, what it refuses, and its
// documented statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "FlashOptions.h"
#include "TestFiles.h"

namespace vexor::flash {
namespace {

using std::chrono::milliseconds;

// Each row states the full set of options expected, so the rows also pin the defaults: a line
// without --timeout or --find-timeout gives 60000 ms and 30000 ms, and one without -q or -v gives
// Normal.
TEST(FlashOptionsTest, GoodCommandLinesAreReadInEveryForm) {
  const struct {
    std::vector<std::string> args;
    // A bare name gains "/dev/" ("ttyACM0" becomes "/dev/ttyACM0"), a path such as "/dev/pts/3"
    // stays as typed, and the ports keep the order of the command line.
    std::vector<std::string> ports;
    // Stays nullopt without -i. Only the first "=" parts name from value, so "--image=a=b" gives
    // "a=b".
    std::optional<std::string> image;
    bool test;
    Verbosity verbosity;
    // The command line gives seconds, fractions allowed, and the options hold milliseconds: "2.5"
    // becomes 2500 and "0.5" becomes 500.
    milliseconds timeout, findTimeout;
  } cases[] = {
      {{"-p", "ttyUSB0"},
       {"/dev/ttyUSB0"},
       std::nullopt,
       false,
       Verbosity::Normal,
       milliseconds(60000),
       milliseconds(30000)},
      {{"--port", "/dev/pts/3", "-p", "ttyACM0", "-i", "fw.img", "--test", "--timeout", "2.5",
        "-q"},
       {"/dev/pts/3", "/dev/ttyACM0"},
       "fw.img",
       true,
       Verbosity::Quiet,
       milliseconds(2500),
       milliseconds(30000)},
      // The value glued on: --name=value, -pVALUE; a bundle of flags ending in one with a value.
      {{"--port=ttyS1", "-pttyS2", "--image=a=b", "--timeout=2", "--find-timeout=0.5", "-v"},
       {"/dev/ttyS1", "/dev/ttyS2"},
       "a=b",
       false,
       Verbosity::Verbose,
       milliseconds(2000),
       milliseconds(500)},
      {{"-qpttyS3", "-ifw"},
       {"/dev/ttyS3"},
       "fw",
       false,
       Verbosity::Quiet,
       milliseconds(60000),
       milliseconds(30000)},
      {{"-vp", "ttyS4", "-vv"},
       {"/dev/ttyS4"},
       std::nullopt,
       false,
       Verbosity::Verbose,
       milliseconds(60000),
       milliseconds(30000)},
  };
  for (const auto& c : cases) {
    const ParsedFlashOptions parsed = ParseFlashOptions(c.args);
    // A refused line ends the whole test here, before its options are compared; the rows after it
    // are not tried.
    ASSERT_EQ(parsed.error, "") << c.args.front();
    EXPECT_EQ(parsed.options.ports, c.ports);
    EXPECT_EQ(parsed.options.image, c.image);
    EXPECT_EQ(parsed.options.test, c.test);
    EXPECT_EQ(parsed.options.verbosity, c.verbosity) << c.args.front();
    EXPECT_EQ(parsed.options.timeout, c.timeout);
    EXPECT_EQ(parsed.options.findTimeout, c.findTimeout);
  }
}

TEST(FlashOptionsTest, RecordsAndQuestionsAreRead) {
  // "x" only fills the place of a port, since an update without -p is refused; parsing does not
  // ask that such a device exists.
  const ParsedFlashOptions update = ParseFlashOptions(
      {"-p", "x", "--report", "line.jsonl", "--json", "--require-complete", "--station=line-3"});
  ASSERT_EQ(update.error, "");
  EXPECT_EQ(update.options.report, "line.jsonl");
  EXPECT_EQ(update.options.station, "line-3");
  EXPECT_TRUE(update.options.json);
  EXPECT_TRUE(update.options.requireComplete);
  // Read from a line of its own because --allow-incomplete next to --require-complete is refused
  // as a contradiction.
  EXPECT_TRUE(ParseFlashOptions({"-p", "x", "--allow-incomplete"}).options.allowIncomplete);

  const ParsedFlashOptions list = ParseFlashOptions({"--list-ports", "--json"});
  ASSERT_EQ(list.error, "");
  EXPECT_TRUE(list.options.listPorts);
  EXPECT_TRUE(list.options.json);

  // Unlike --list-ports, which refuses -i, --info takes an image, and it is accepted without one
  // too.
  const ParsedFlashOptions info = ParseFlashOptions({"--info", "-i", "fw"});
  ASSERT_EQ(info.error, "");
  EXPECT_TRUE(info.options.info);
  EXPECT_EQ(info.options.image, "fw");
  EXPECT_EQ(ParseFlashOptions({"--info"}).error, "");

  // --help and --version answer whatever else the line holds.
  EXPECT_TRUE(ParseFlashOptions({"--help"}).options.help);
  // This line would be good without -h as well; the lines around it hold no port and would be
  // refused if the question did not come first.
  EXPECT_EQ(ParseFlashOptions({"-p", "x", "-h"}).error, "");
  EXPECT_TRUE(ParseFlashOptions({"-qh"}).options.help);
  EXPECT_TRUE(ParseFlashOptions({"--version"}).options.version);
}

// The messages are compared whole, so their wording, quotes and lists of options are fixed here:
// rewording one in the parser means changing its rows too.
TEST(FlashOptionsTest, BadCommandLinesAreRefusedWithTheReason) {
  const struct {
    std::vector<std::string> args;
    // A missing value is reported under the form typed ("-p" or "--port"), while a bad or repeated
    // value is reported under the long name, so "-i a -i b" complains of --image. In a bundle only
    // the unknown letter is named: "-qx" gives '-x'.
    std::string error;
  } cases[] = {
      {{}, "at least one -p PORT is needed"},
      {{"--test"}, "at least one -p PORT is needed"},
      {{"-p"}, "-p needs a value"},
      {{"--port"}, "--port needs a value"},
      {{"-p", ""}, "--port needs a port, not an empty text"},
      {{"--port="}, "--port needs a port, not an empty text"},
      {{"-p", "x", "-i"}, "-i needs a value"},
      {{"-p", "x", "-i", "a", "-i", "b"}, "--image is given twice"},
      {{"-p", "x", "--report", "a", "--report=b"}, "--report is given twice"},
      {{"-p", "x", "--station", ""}, "--station needs a name, not an empty text"},
      {{"-p", "x", "--station", "a", "--station=b"}, "--station is given twice"},
      {{"-p", "x", "--timeout", "0"},
       "--timeout takes seconds above 0 and at most 1000000, not '0'"},
      {{"-p", "x", "--timeout=-1"},
       "--timeout takes seconds above 0 and at most 1000000, not '-1'"},
      {{"-p", "x", "--timeout", "5s"},
       "--timeout takes seconds above 0 and at most 1000000, not '5s'"},
      {{"-p", "x", "--timeout", "100000000"},
       "--timeout takes seconds above 0 and at most 1000000, not '100000000'"},
      {{"-p", "x", "--find-timeout", "nan"},
       "--find-timeout takes seconds above 0 and at most 1000000, not 'nan'"},
      {{"-p", "x", "--test=yes"}, "--test takes no value"},
      {{"-p", "x", "-q", "-v"}, "--quiet and --verbose contradict each other"},
      {{"-p", "x", "-vq"}, "--quiet and --verbose contradict each other"},
      {{"-p", "x", "--require-complete", "--allow-incomplete"},
       "--require-complete and --allow-incomplete contradict each other"},
      {{"-p", "ttyUSB0", "-p", "/dev/ttyUSB0"}, "port /dev/ttyUSB0 is named twice"},
      {{"--list-ports", "-p", "x"},
       "--list-ports takes no -p, --test, --report, --require-complete or --allow-incomplete nor "
       "-i"},
      {{"--list-ports", "--test"},
       "--list-ports takes no -p, --test, --report, --require-complete or --allow-incomplete nor "
       "-i"},
      {{"--info", "-p", "x"},
       "--info takes no -p, --test, --report, --require-complete or --allow-incomplete"},
      // The option the message did not name is refused all the same.
      {{"--info", "--allow-incomplete"},
       "--info takes no -p, --test, --report, --require-complete or --allow-incomplete"},
      {{"--info", "--list-ports"}, "--list-ports and --info are separate questions"},
      {{"-p", "x", "extra"}, "unknown argument 'extra'"},
      {{"-p", "x", "-"}, "unknown argument '-'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-qx"}, "unknown option '-x'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    // The first row has no arguments, and back() on an empty vector is undefined, hence the check
    // before the label is taken.
    EXPECT_EQ(ParseFlashOptions(c.args).error, c.error) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(FlashOptionsTest, AStationTakesItsFilterAndNoPorts) {
  const ParsedFlashOptions station = ParseFlashOptions(
      {"--watch", "--match=1A86:7523", "--match", "10c4:ea60", "--serial", "A5017", "-q"});
  ASSERT_EQ(station.error, "");
  EXPECT_TRUE(station.options.watch);
  // The two lines that follow index the list, so a shorter one has to stop the test here.
  ASSERT_EQ(station.options.filter.ids.size(), 2u);
  // Hex digits are lowered on reading, "1A86" to "1a86", whereas the serial number below keeps its
  // capital as typed.
  EXPECT_EQ(station.options.filter.ids[0].vendorId, "1a86");
  EXPECT_EQ(station.options.filter.ids[1].productId, "ea60");
  EXPECT_EQ(station.options.filter.serials, std::vector<std::string>{"A5017"});
  // The filter is optional: --watch stands without --match or --serial, and goes with a report and
  // an image.
  EXPECT_EQ(ParseFlashOptions({"--watch", "--report", "r.jsonl", "-i", "fw"}).error, "");

  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--watch", "-p", "x"}, "--watch takes no -p, --test, --list-ports or --info"},
      {{"--watch", "--test"}, "--watch takes no -p, --test, --list-ports or --info"},
      {{"--watch", "--list-ports"}, "--watch takes no -p, --test, --list-ports or --info"},
      {{"--watch", "--match", "1a86"}, "--match takes VID:PID (four hex digits each), not '1a86'"},
      {{"--watch", "--match=1a86:75231"},
       "--match takes VID:PID (four hex digits each), not '1a86:75231'"},
      {{"--watch", "--serial="}, "--serial needs a serial number, not an empty text"},
      {{"-p", "x", "--match", "1a86:7523"}, "--match and --serial go with --watch"},
      {{"-p", "x", "--serial", "A5017"}, "--match and --serial go with --watch"},
  };
  // The second argument labels a failure because the first is "--watch" in most rows; each row
  // must therefore hold at least two.
  for (const auto& c : refused) EXPECT_EQ(ParseFlashOptions(c.args).error, c.error) << c.args[1];
}

TEST(FlashOptionsTest, OnePortNamedByTwoPathsIsRefused) {
  vexor::testing::TempDir dir;
  const std::string port = dir.Path("ttyUSB0");
  const std::string link = dir.Path("station-1");
  // The file has to exist before canonical() is called below, which throws for a missing path.
  vexor::testing::WriteFile(port, {});
  std::filesystem::create_symlink(port, link);
  // The temporary directory may itself lie behind a link, so the expected text is built from the
  // resolved path and not from the one dir.Path gives.
  const std::string canonical = std::filesystem::canonical(port).string();
  // The message names the later path as typed, then what both resolve to. The second row adds a
  // "." step to the link, and the last names a file never created, which is no error.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"-p", port, "-p", link}, "port " + link + " is named twice (it is " + canonical + ")"},
      {{"-p", link, "-p", dir.Path(".") + "/ttyUSB0"},
       "port " + dir.Path(".") + "/ttyUSB0 is named twice (it is " + canonical + ")"},
      {{"-p", port, "-p", dir.Path("ttyUSB1")}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFlashOptions(c.args).error, c.error);
}

TEST(FlashOptionsTest, HelpNamesTheProgramAndDocumentsEveryExitStatus) {
  const std::string usage = FlashUsage("rfid-update");
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // usage begins with the given program name.
  EXPECT_EQ(usage.rfind("usage: rfid-update -p PORT", 0), 0u) << usage;
  // Listed by hand, apart from exit_code::kTable, so a status dropped from the table is still
  // looked for in the help.
  for (int status :
       {exit_code::kOk, exit_code::kOpenFailed, exit_code::kDeviceError, exit_code::kImageMissing,
        exit_code::kTimeout, exit_code::kIncomplete, exit_code::kRecordLost, exit_code::kUsage,
        exit_code::kHungUp, exit_code::kInterrupted, exit_code::kTerminated}) {
    char row[16];
    // The line break and the padding tie the number to the start of a row: status 2 is sought as a
    // new line, four blanks, "2" and two blanks.
    std::snprintf(row, sizeof row, "\n  %3d  ", status);
    EXPECT_NE(usage.find(row), std::string::npos) << "no row for status " << status;
  }
  // Each row says the table's meaning whole, however it is wrapped (the note on stops that
  // follows the rows, in parentheses, is none of them).
  const std::string unwrapped = std::regex_replace(usage, std::regex("\n {7}([^ (])"), " $1");
  // The number column is 2 + 3 + 2 = 7 characters wide, which is why the unwrapping above joins
  // lines indented by exactly seven blanks.
  for (const exit_code::ExitStatus& status : exit_code::kTable) {
    char row[16];
    std::snprintf(row, sizeof row, "\n  %3d  ", status.code);
    // The closing line break makes the row end where the meaning does, so words left over in the
    // help fail as surely as missing ones.
    EXPECT_NE(unwrapped.find(row + std::string(status.meaning) + "\n"), std::string::npos)
        << status.name << "\n"
        << usage;
  }
  for (const char* option :
       {"--port", "--image", "--test", "--find-timeout", "--timeout", "--require-complete",
        "--allow-incomplete", "--report", "--json", "--quiet", "--verbose", "--list-ports",
        "--info", "--help", "--version", "--watch", "--match", "--serial", "--station"}) {
    // The blank after the name asks for the option itself: "--timeout=2" among the examples does
    // not count as a mention of --timeout.
    EXPECT_NE(usage.find(std::string(option) + " "), std::string::npos) << option;
  }
}

// The forms the help offers as examples are read as it says.
TEST(FlashOptionsTest, TheFormsTheHelpShowsAreAccepted) {
  const std::string usage = FlashUsage("vexor-flash");
  const std::string intro = "Options take the usual forms: ";
  const std::size_t at = usage.find(intro);
  // Without this stop, npos plus the length of the intro would wrap round to a small, wrong
  // offset.
  ASSERT_NE(at, std::string::npos) << usage;
  std::string forms = usage.substr(at + intro.size());
  forms = forms.substr(0, forms.find(".\n"));
  // "--timeout=2 or --timeout 2, -pCOM3 or -p COM3, -qp COM3": each a command line of its own.
  std::size_t shown = 0;
  for (std::size_t from = 0; from <= forms.size();) {
    // npos is the largest value, so the minimum picks whichever separator comes next, and is npos
    // only when neither is left.
    std::size_t end = std::min(forms.find(", ", from), forms.find(" or ", from));
    if (end == std::string::npos) end = forms.size();
    std::vector<std::string> args;
    std::istringstream words(forms.substr(from, end - from));
    for (std::string word; words >> word;) args.push_back(word);
    // The --timeout forms name no port and would be refused alone, so they get "-p x" in front.
    // "-qp COM3" gets it too and then simply names two ports.
    if (args.front().rfind("-p", 0) != 0) args.insert(args.begin(), {"-p", "x"});
    EXPECT_EQ(ParseFlashOptions(args).error, "") << forms.substr(from, end - from);
    ++shown;
    // Skips the separator, 2 characters for ", " and 4 for " or ". After the last form nothing
    // matches at the end, so 4 is added, which carries from past the size and ends the loop.
    from = end + (forms.compare(end, 2, ", ") == 0 ? 2 : 4);
  }
  // Keeps the loop from passing on fewer forms than the five quoted above; an example added to the
  // help has to be counted here.
  EXPECT_EQ(shown, 5u) << forms;
}

}  // namespace
}  // namespace vexor::flash
