// The station file: what a good one gives, each fault with its file and line, and saving the
// bindings without touching anything else the engineer wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StationFile.h"
#include "TestFiles.h"

namespace vexor::station {
namespace {

// Checks how a station file is read, refused and rewritten, for the most part on text in memory.
// ParseStationFile takes the text and a path; the path gives the folder for relative names, the
// title when none is set, and the start of each fault's message. WithBindings returns the text
// with new usb_path values, SaveBindings does the same to a file on disk, and ReadStationFile
// reads it back. The tests search this sample for exact strings, so a change to its spacing or
// values must be followed there. Its slots cover a bound one with a comment, an unbound indented
// one and a plain bound one.
const char* const kGoodFile = R"(# Line 3: the RFID readers' fixture
title = "Line 3, VX RFID"
image = "firmware.vxi"      # the release of the week
work_order = "WO-1187"
quantity = 500
records = "/var/lib/line3.jsonl"

[match]
usb = ["0403:6001", "1A86:7523"]
serial = ["FT*"]
ports = ["/dev/ttyUSB*"]

[[slot]]
label = "A1"
usb_path = "1-1.2"   # left front

[[slot]]
  label = "A2"
  # not bound yet

[[slot]]
label = "A3"
usb_path = "1-1.4"
)";

TEST(StationFile, AGoodFileGivesEverySettingWithPathsFromItsFolder) {
  const StationFile file = ParseStationFile(kGoodFile, "/srv/line3/line3.station");
  EXPECT_EQ(file.title, "Line 3, VX RFID");
  // Joined with the system's own separator.
  EXPECT_EQ(file.image, std::string("/srv/line3") +
                            static_cast<char>(std::filesystem::path::preferred_separator) +
                            "firmware.vxi");
  EXPECT_EQ(file.workOrder, "WO-1187");
  EXPECT_EQ(file.quantity, 500);
  // An absolute path is kept as written; the file's folder goes only before relative ones such as
  // firmware.vxi.
  EXPECT_EQ(file.records, "/var/lib/line3.jsonl");
  // The ids keep the case they were written in: 1A86 is not lowered here, as ParseUsbId would do.
  EXPECT_EQ(file.usb, (std::vector<std::string>{"0403:6001", "1A86:7523"}));
  EXPECT_EQ(file.serials, (std::vector<std::string>{"FT*"}));
  EXPECT_EQ(file.ports, (std::vector<std::string>{"/dev/ttyUSB*"}));
  ASSERT_EQ(file.slots.size(), 3u);
  EXPECT_EQ(file.slots[0].label, "A1");
  EXPECT_EQ(file.slots[0].usbPath, "1-1.2");
  EXPECT_EQ(file.slots[1].label, "A2");
  // A slot not bound yet has an empty path, the same value that clears a binding when saved.
  EXPECT_EQ(file.slots[1].usbPath, "");
  EXPECT_EQ(file.slots[2].usbPath, "1-1.4");
}

// What is left out: the station's own image, no plan, no records, any port; the title is the
// file's name.
TEST(StationFile, OnlySlotsAreRequired) {
  // The title drops both folder and extension: lines/bench.station gives bench.
  const StationFile file = ParseStationFile("[[slot]]\nlabel = \"1\"\n", "lines/bench.station");
  EXPECT_EQ(file.title, "bench");
  EXPECT_FALSE(file.image);
  EXPECT_FALSE(file.quantity);
  EXPECT_FALSE(file.records);
  EXPECT_EQ(file.workOrder, "");
  EXPECT_TRUE(file.usb.empty());
  ASSERT_EQ(file.slots.size(), 1u);
}

TEST(StationFile, EachFaultNamesTheFileTheLineAndWhatIsWrong) {
  const std::string slot = "[[slot]]\nlabel = \"A1\"\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"title = \"x\"\nquantity = 0\n" + slot, "s.station:2: quantity: a whole number above 0 is wanted"},
      {"quantity = \"500\"\n" + slot, "s.station:1: quantity: a whole number above 0 is wanted"},
      {"title = 3\n" + slot, "s.station:1: title: text in quotes is wanted"},
      {"titel = \"x\"\n" + slot, "s.station:1: unknown key 'titel'"},
      {slot + "colour = \"red\"\n", "s.station:3: unknown key 'colour' in [[slot]]"},
      {"[match]\nusb = [\"0403-6001\"]\n" + slot,
       "s.station:2: usb: '0403-6001' is no VID:PID (four hex digits each, as 0403:6001)"},
      {"[match]\nserial = \"FT1\"\n" + slot,
       "s.station:2: serial: a list of texts in quotes is wanted"},
      {"[match]\nport = [\"/dev/ttyUSB0\"]\n" + slot,
       "s.station:2: unknown key 'port' in [match]"},
      {"title = \"x\"\n", "s.station:1: no [[slot]]: one [[slot]] table per fixture position is wanted"},
      {"[[slot]]\nusb_path = \"1-1\"\n", "s.station:1: [[slot]] without a label"},
      {slot + slot, "s.station:4: label 'A1' is taken already"},
      {"[[slot]]\nlabel = \"A\"\nusb_path = \"1-1\"\n[[slot]]\nlabel = \"B\"\nusb_path = \"1-1\"\n",
       "s.station:6: usb_path '1-1' is bound to another slot already"},
  };
  for (const auto& c : cases) {
    try {
      ParseStationFile(c.text, "s.station");
      // Notes the failure without ending the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const StationFileError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.text;
    }
  }
}

// The parser's own faults come with its position and words.
TEST(StationFile, ASyntaxFaultNamesItsLine) {
  try {
    ParseStationFile("title = \"x\"\n\nwork_order = WO-1\n", "line3.station");
    FAIL() << "accepted";
  } catch (const StationFileError& error) {
    // A search back from position 0 can match only at the start, so this asks for the prefix and
    // leaves the parser's own words open.
    EXPECT_EQ(std::string(error.what()).rfind("line3.station:3: ", 0), 0u) << error.what();
  }
}

TEST(StationFile, AFileThatCannotBeReadIsNamed) {
  testing::TempDir dir;
  const std::string path = dir.Path("missing.station");
  try {
    ReadStationFile(path);
    FAIL() << "read";
  } catch (const StationFileError& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

// Bindings rewrite the usb_path lines alone: the value in place (its comment kept), a new line
// after the last setting of a slot without one, indented as its label; every other byte as it was.
TEST(StationFile, BindingsRewriteOnlyTheUsbPathLines) {
  // One value per slot, in file order. The empty third one leaves its line in place with an empty
  // value instead of removing it.
  const std::string saved = WithBindings(kGoodFile, "line3.station", {"2-1", "2-2", ""});
  std::string expected = kGoodFile;
  // 18 is the length of the old setting up to its closing quote, so the spaces and comment after
  // it stay.
  expected.replace(expected.find("usb_path = \"1-1.2\""), 18, "usb_path = \"2-1\"");
  // 15 takes in the whole label line with its indent and line end; the new line comes before the
  // "not bound yet" comment.
  expected.replace(expected.find("  label = \"A2\"\n"), 15, "  label = \"A2\"\n  usb_path = \"2-2\"\n");
  expected.replace(expected.find("usb_path = \"1-1.4\""), 18, "usb_path = \"\"");
  EXPECT_EQ(saved, expected);
  const StationFile reread = ParseStationFile(saved, "line3.station");
  EXPECT_EQ(reread.slots[1].usbPath, "2-2");
}

TEST(StationFile, BindingsKeepWindowsLineEndsAndAFileWithoutALastLineEnd) {
  const std::string text = "# fixture\r\n[[slot]]\r\nlabel = \"A\"";
  // The label line has no end of its own, so one must be added before the new setting. Both added
  // line ends are CR LF, as in the rest of the text.
  EXPECT_EQ(WithBindings(text, "s.station", {"1-4"}),
            "# fixture\r\n[[slot]]\r\nlabel = \"A\"\r\nusb_path = \"1-4\"\r\n");
}

TEST(StationFile, BindingsForTheWrongNumberOfSlotsAreRefused) {
  // One value for three slots throws instead of binding the first slot alone.
  EXPECT_THROW(WithBindings(kGoodFile, "s.station", {"1-1"}), StationFileError);
}

TEST(StationFile, SavedBindingsAreInTheFileAndReadBack) {
  testing::TempDir dir;
  const std::string path = dir.Path("line3.station");
  // Binary mode keeps the line ends as they are on every system. The unnamed stream closes at the
  // end of this statement, so the text is on file before SaveBindings opens it.
  std::ofstream(path, std::ios::binary) << kGoodFile;
  SaveBindings(path, {"3-1", "3-2", "3-3"});
  const StationFile file = ReadStationFile(path);
  EXPECT_EQ(file.slots[0].usbPath, "3-1");
  EXPECT_EQ(file.slots[1].usbPath, "3-2");
  EXPECT_EQ(file.slots[2].usbPath, "3-3");
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Reads the raw text because a parsed file would not show whether the comments survived.
  EXPECT_NE(text.str().find("usb_path = \"3-1\"   # left front"), std::string::npos);
  EXPECT_NE(text.str().find("# Line 3: the RFID readers' fixture"), std::string::npos);
}

}  // namespace
}  // namespace vexor::station
