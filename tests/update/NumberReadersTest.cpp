// The two readers of numeric line fields and the field cutter.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "NumberReaders.h"

namespace vexor {
namespace {

// Fixes the behaviour of two number readers that treat bad input in opposite ways, and of the
// cutter that takes fields out of a device line. The lenient reader always gives a number, falling
// back to 0 when no digits can be read, while the strict one gives a value or nothing. Tables
// drive the three, so a new rule is a new row.
struct LenientCase {
  std::string field;
  std::int32_t expected;
};

class LenientReadTest : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientReadTest, ReadsTheDigitsItCanAndNeverFails) {
  EXPECT_EQ(LenientRead(GetParam().field), GetParam().expected)
      << "field '" << GetParam().field << "'";
}

// Leading spaces are skipped, then digits are taken until one does not fit: "12a" gives 12 and
// "$44 " gives 4*16 + 4 = 68. Junk after the digits also costs the minus sign, so "-01" is -1 but
// "-1x" is 1. After "$" a digit must follow at once, hence 0 for "$ 44".
INSTANTIATE_TEST_SUITE_P(
    Fields, LenientReadTest,
    ::testing::Values(
        // Decimal, as the block number field is read.
        LenientCase{"001", 1}, LenientCase{"999", 999}, LenientCase{"  7", 7}, LenientCase{"+5", 5},
        LenientCase{"-01", -1}, LenientCase{"-", 0},
        // A sign counts only when the digits run to the end of the field.
        LenientCase{"-1x", 1}, LenientCase{"12a", 12}, LenientCase{"x12", 0}, LenientCase{"", 0},
        LenientCase{"   ", 0},
        // Hexadecimal: "$" in the sign's place, as the size field is read ("$" + characters 4-6).
        LenientCase{"$100", 0x100}, LenientCase{"$00A", 10}, LenientCase{"$fff", 0xFFF},
        LenientCase{"$FfF", 0xFFF}, LenientCase{"$44 ", 0x44}, LenientCase{"$ 44", 0},
        LenientCase{"$", 0}, LenientCase{"$G1", 0}, LenientCase{"$-5", 0},
        LenientCase{" $1F", 0x1F}));

// An empty optional means the field was refused, which keeps a refusal distinct from a number that
// was read.
struct StrictCase {
  std::string field;
  std::optional<std::int32_t> expected;
};

class StrictReadTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictReadTest, AcceptsOnlyAFieldThatIsWhollyANumber) {
  EXPECT_EQ(StrictRead(GetParam().field), GetParam().expected)
      << "field '" << GetParam().field << "'";
}

// Spaces are allowed before the number but not after it: " 1" is 1, "1 " is refused. A sign or "$"
// without digits is refused too, where the lenient reader gives 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, StrictReadTest,
    ::testing::Values(StrictCase{"1", 1}, StrictCase{"01", 1}, StrictCase{"001", 1},
                      StrictCase{" 1", 1}, StrictCase{"  1", 1}, StrictCase{"10", 10},
                      StrictCase{"011", 11}, StrictCase{"-2", -2}, StrictCase{"+3", 3},
                      StrictCase{"$1F", 0x1F}, StrictCase{"1 ", std::nullopt},
                      StrictCase{"", std::nullopt}, StrictCase{"   ", std::nullopt},
                      StrictCase{"x", std::nullopt}, StrictCase{"1x", std::nullopt},
                      StrictCase{"-", std::nullopt}, StrictCase{"$", std::nullopt},
                      StrictCase{"1 1", std::nullopt}));

// The "%s" row shows that the field is inserted as plain text and never interpreted as a format.
TEST(ConversionErrorTextTest, QuotesTheFieldAsItWas) {
  EXPECT_EQ(ConversionErrorText("1 "), "'1 ' is not a valid integer value");
  EXPECT_EQ(ConversionErrorText(""), "'' is not a valid integer value");
  EXPECT_EQ(ConversionErrorText("x%s"), "'x%s' is not a valid integer value");
}

// Both ends are inclusive and count from 1: characters 4 to 6 of "ASK100 001" are "100", and 8 to
// 10 are "001".
struct FieldCase {
  std::string line;
  std::size_t first;
  std::size_t last;
  std::string expected;
};

class LineFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(LineFieldTest, CutsCharactersCountedFromOne) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(LineField(c.line, c.first, c.last), c.expected)
      << "line '" << c.line << "' [" << c.first << ", " << c.last << "]";
}

// Lines may be cut short, so a missing tail shortens the field instead of failing: "ASK1" from 4
// to 6 gives "1", and "ASK" gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineFieldTest,
    ::testing::Values(FieldCase{"ASK100 001", 4, 6, "100"}, FieldCase{"ASK100 001", 8, 10, "001"},
                      FieldCase{"ASK100 001xyz", 8, 10, "001"}, FieldCase{"Err   011", 7, 9, "011"},
                      // A field reaching past the end holds only what exists...
                      FieldCase{"ASK100 0", 8, 10, "0"}, FieldCase{"ASK1", 4, 6, "1"},
                      FieldCase{"Err   1", 7, 9, "1"},
                      // ...and one starting past the end is empty.
                      FieldCase{"ASK100 ", 8, 10, ""}, FieldCase{"ASK", 4, 6, ""},
                      FieldCase{"ASK", 8, 10, ""}, FieldCase{"Err", 7, 9, ""}));

}  // namespace
}  // namespace vexor
