// The lines the device sends, read back with the host's own field readers, and the line noise.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "DeviceLines.h"
#include "NumberReaders.h"

namespace vexor::sim {
namespace {

// The size goes out as three hex digits and the number as three decimal digits, both padded with
// zeros.
struct RequestCase {
  std::int32_t size;
  std::int32_t number;
  LineEnd end;
  std::string line;
};

class RequestLineTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestLineTest, IsWhatTheHostReadsBack) {
  const RequestCase& c = GetParam();
  std::string line = RequestLine(c.size, c.number, c.end);
  EXPECT_EQ(line, c.line);
  // Cuts off the one or two end bytes, so the columns below are the same for each LineEnd.
  std::string body = line.substr(0, 10);
  // LineField counts columns from 1 and includes both ends: in "ASK100 001" columns 4 to 6 are
  // "100". The "$" in front makes the reader take them as hex, which gives 256.
  EXPECT_EQ(LenientRead("$" + std::string(LineField(body, 4, 6))), c.size);
  EXPECT_EQ(LenientRead(LineField(body, 8, 10)), c.number);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestLineTest,
                         ::testing::Values(RequestCase{0x100, 1, LineEnd::Cr, "ASK100 001\r"},
                                           RequestCase{0xFFF, 998, LineEnd::Lf, "ASKFFF 998\n"},
                                           RequestCase{0x00A, 0, LineEnd::CrLf, "ASK00A 000\r\n"},
                                           RequestCase{0x0AB, 42, LineEnd::Cr, "ASK0AB 042\r"},
                                           RequestCase{0x084, 999, LineEnd::Cr, "ASK084 999\r"}));

TEST(ErrorLine, PutsTheCodeRightAlignedWhereTheHostsStrictReaderLooks) {
  struct Case {
    std::int32_t code;
    LineEnd end;
    std::string line;
  };
  for (const Case& c :
       {Case{1, LineEnd::Cr, "Err     1\r"}, Case{10, LineEnd::Lf, "Err    10\n"},
        Case{999, LineEnd::CrLf, "Err   999\r\n"}, Case{0, LineEnd::Cr, "Err     0\r"}}) {
    std::string line = ErrorLine(c.code, c.end);
    EXPECT_EQ(line, c.line);
    // For code 1, columns 7 to 9 hold two blanks and the digit, so the strict reader has to accept
    // leading blanks.
    EXPECT_EQ(StrictRead(LineField(line.substr(0, 9), 7, 9)), c.code) << line;
  }
}

TEST(TagLine, CarriesTheAskCounter) {
  EXPECT_EQ(TagLine(1, LineEnd::Cr), "TAG none 1\r");
  EXPECT_EQ(TagLine(12, LineEnd::CrLf), "TAG none 12\r\n");
}

// Names match in exact case, and an unknown one gives nullopt rather than a default end.
TEST(ParseLineEnd, KnowsTheThreeNames) {
  EXPECT_EQ(ParseLineEnd("cr"), LineEnd::Cr);
  EXPECT_EQ(ParseLineEnd("lf"), LineEnd::Lf);
  EXPECT_EQ(ParseLineEnd("crlf"), LineEnd::CrLf);
  EXPECT_EQ(ParseLineEnd("CR"), std::nullopt);
  EXPECT_EQ(ParseLineEnd("lfcr"), std::nullopt);
}

// The noise has every byte value, and command words inside lines, but no line the host would
// act on: none begins with "ASK" or "Err".
TEST(MakeGarbage, IsNoiseTheHostMustIgnore) {
  const std::vector<std::uint8_t> noise = MakeGarbage(100000);
  ASSERT_EQ(noise.size(), 100000u);
  // A generator seeded from the clock, or one that carries state from call to call, would fail
  // here.
  EXPECT_EQ(noise, MakeGarbage(100000)) << "not the same on every run";
  EXPECT_EQ(std::set<std::uint8_t>(noise.begin(), noise.end()).size(), 256u);

  std::string text(noise.begin(), noise.end());
  std::size_t lines = 0, commandsInside = 0;
  std::size_t start = 0;
  // With <= the empty line after a closing end byte is checked too; start then passes size() and
  // the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    EXPECT_FALSE(line.starts_with("ASK") || line.starts_with("Err")) << "line at " << start;
    // The search starts at the second character, so a hit is a word inside the line; on an empty
    // line it finds nothing.
    if (line.find("ASK", 1) != std::string_view::npos ||
        line.find("Err", 1) != std::string_view::npos) {
      ++commandsInside;
    }
    ++lines;
    start = end + 1;
  }
  // Without these floors the loop would also pass on noise that has no line ends or no command
  // words.
  EXPECT_GT(lines, 1000u);
  EXPECT_GT(commandsInside, 100u);
  EXPECT_TRUE(MakeGarbage(0).empty());
}

}  // namespace
}  // namespace vexor::sim
