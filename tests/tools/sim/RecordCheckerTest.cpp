// The identity record checker, against records built by the host's own code and then spoilt.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "Messages.h"
#include "RecordChecker.h"

namespace vexor::sim {
namespace {

using Record = std::array<std::uint8_t, kIdentityRecordSize>;

// The odd second is deliberate input: the stamp counts in steps of two seconds, so 31 is stored as
// 15 and reads back as 30 in the valid cases below.
const LocalDateTime kNow{2016, 6, 2, 19, 49, 31};

Record Build(std::string_view name, const LocalDateTime& when) {
  Record record{};
  BuildIdentityRecord(record, name, when);
  return record;
}

// Stamp fields written raw, so that values PackDateTime would never produce can be made.
void SetStamp(Record& record, unsigned yy, unsigned month, unsigned day, unsigned hour,
              unsigned minute, unsigned halfSeconds) {
  // From the top: 7 bits of year, 4 of month, 5 of day, 5 of hour, 6 of minute, 5 of half seconds.
  // Nothing is masked, so a value too wide for its field would spill into the next one up; the bad
  // values used below, such as month 13 or minute 60, all still fit.
  std::uint32_t packed =
      yy << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | halfSeconds;
  // Low byte first, in bytes 58 to 61.
  for (int i = 0; i < 4; ++i) record[58 + i] = static_cast<std::uint8_t>(packed >> (8 * i));
}

// One record and the verdict it must get. An empty problem marks the record as valid, and only
// then is the stamp compared.
struct RecordCase {
  std::string name;
  std::string deviceName;  // what the device expects
  LocalDateTime now;       // the device's clock
  std::function<Record()> make;
  std::string problem;    // a text the problem must contain; empty when valid
  LocalDateTime stamp{};  // the stamp read back when valid
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordCheckerTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordCheckerTest, AcceptsOnlyTheExactRecord) {
  const RecordCase& c = GetParam();
  Record record = c.make();
  RecordVerdict verdict = CheckIdentityRecord(record, c.deviceName, c.now);
  if (c.problem.empty()) {
    EXPECT_TRUE(verdict.ok) << verdict.problem;
    EXPECT_EQ(FormatDateTime(verdict.stamp), FormatDateTime(c.stamp));
  } else {
    EXPECT_FALSE(verdict.ok);
    // Only a part of the message is compared, enough to show that the record was refused for the
    // intended reason and not for some other one.
    EXPECT_NE(verdict.problem.find(c.problem), std::string::npos) << verdict.problem;
  }
}

const std::string kName = "VXRFID(1-65535)";
const std::string kLongName(70, 'N');  // runs past the stamp: bytes 58-61 are the stamp's

// Each bad row spoils one thing in a record that otherwise matches, so that the problem text can
// be tied to a single check.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordCheckerTest,
    ::testing::Values(
        RecordCase{
            "Valid", kName, kNow, [] { return Build(kName, kNow); }, "", {2016, 6, 2, 19, 49, 30}},
        RecordCase{"ValidEmptyName",
                   "",
                   kNow,
                   [] { return Build("", kNow); },
                   "",
                   {2016, 6, 2, 19, 49, 30}},
        RecordCase{"ValidNameOverTheStamp",
                   kLongName,
                   kNow,
                   [] { return Build(kLongName, kNow); },
                   "",
                   {2016, 6, 2, 19, 49, 30}},
        RecordCase{"ValidAlmostADayBehind",
                   kName,
                   kNow,
                   [] {
                     // 23 h 49 min 31 s behind the device's clock, just inside the one day
                     // allowed.
                     return Build(kName, {2016, 6, 1, 20, 0, 0});
                   },
                   "",
                   {2016, 6, 1, 20, 0, 0}},
        RecordCase{"ValidAcrossTheCentury",
                   kName,
                   {2099, 12, 31, 23, 59, 0},
                   [] {
                     // The stamp holds only two digits of the year, here 00, so the checker has to
                     // take the century from the device's clock. Read as 2000 the stamp would be
                     // far off; read as 2100 it is 31 minutes ahead.
                     return Build(kName, {2100, 1, 1, 0, 30, 0});
                   },
                   "",
                   {2100, 1, 1, 0, 30, 0}},
        RecordCase{"BadName", kName, kNow, [] { return Build("VXRFIE(1-65535)", kNow); },
                   "byte 5 is 0x45, expected 0x44"},
        RecordCase{"ShortName", kName, kNow, [] { return Build("VXRFID", kNow); },
                   "byte 6 is 0x00"},
        RecordCase{"NonzeroPadBeforeTheStamp", kName, kNow,
                   [] {
                     Record r = Build(kName, kNow);
                     // The name fills bytes 0 to 14, so byte 40 lies in the gap before the stamp.
                     r[40] = 1;
                     return r;
                   },
                   "byte 40 is 0x01, expected 0x00 (zero padding)"},
        RecordCase{"NonzeroPadAfterTheStamp", kName, kNow,
                   [] {
                     Record r = Build(kName, kNow);
                     // The last byte of the record, which shows that the padding is checked to the
                     // very end.
                     r[131] = 0xC0;
                     return r;
                   },
                   "byte 131"},
        RecordCase{"Month13", kName, kNow,
                   [] {
                     Record r = Build(kName, kNow);
                     SetStamp(r, 16, 13, 2, 19, 49, 15);
                     return r;
                   },
                   "month"},
        RecordCase{"April31",
                   kName,
                   {2016, 4, 30, 12, 0, 0},
                   [] {
                     Record r = Build(kName, kNow);
                     // 31 fits the field and is a valid day in other months, so the month's length
                     // has to be looked up. The device's clock is set to April 30 to keep the
                     // distance between the two from being the cause.
                     SetStamp(r, 16, 4, 31, 12, 0, 0);
                     return r;
                   },
                   "day field 31"},
        RecordCase{"Hour24", kName, kNow,
                   [] {
                     Record r = Build(kName, kNow);
                     SetStamp(r, 16, 6, 2, 24, 0, 0);
                     return r;
                   },
                   "hour"},
        RecordCase{"Minute60", kName, kNow,
                   [] {
                     Record r = Build(kName, kNow);
                     SetStamp(r, 16, 6, 2, 19, 60, 0);
                     return r;
                   },
                   "minute"},
        RecordCase{"HalfSeconds30", kName, kNow,
                   [] {
                     Record r = Build(kName, kNow);
                     // 30 steps of two seconds would be second 60; the field itself can hold up to
                     // 31.
                     SetStamp(r, 16, 6, 2, 19, 49, 30);
                     return r;
                   },
                   "seconds"},
        RecordCase{"Year100", kName, kNow,
                   [] {
                     Record r = Build(kName, kNow);
                     // Seven bits can hold 100, but the year must stay within 0 to 99.
                     SetStamp(r, 100, 6, 2, 19, 49, 15);
                     return r;
                   },
                   "year"},
        RecordCase{"TwoDaysOff", kName, kNow,
                   [] {
                     // One second short of two days ahead, so the limit holds for stamps in the
                     // future as well as in the past.
                     return Build(kName, {2016, 6, 4, 19, 49, 30});
                   },
                   "more than a day"}),
    [](const ::testing::TestParamInfo<RecordCase>& row) { return row.param.name; });

TEST(RecordCheckerLength, RefusesARecordOfAnotherSize) {
  Record full = Build(kName, kNow);
  // An empty span must be refused by its length before a byte of it is read; 131 is one byte
  // short.
  for (std::size_t size : {std::size_t{0}, std::size_t{131}}) {
    RecordVerdict verdict = CheckIdentityRecord(std::span(full.data(), size), kName, kNow);
    EXPECT_FALSE(verdict.ok);
    EXPECT_NE(verdict.problem.find(std::to_string(size) + " bytes"), std::string::npos);
  }
}

// Without a blank there is no name, and a blank in front leaves an empty one. A longer text is cut
// to 132 bytes, the length of the record.
TEST(DeviceNameOf, IsTheTextBeforeTheFirstBlank) {
  EXPECT_EQ(DeviceNameOf("VXRFID(1-65535) /bild 19:49 02.06.16"), "VXRFID(1-65535)");
  EXPECT_EQ(DeviceNameOf("NoBlankAtAll"), "");
  EXPECT_EQ(DeviceNameOf(" leading"), "");
  EXPECT_EQ(DeviceNameOf(std::string(200, 'x') + " y"), std::string(132, 'x'));
}

}  // namespace
}  // namespace vexor::sim
