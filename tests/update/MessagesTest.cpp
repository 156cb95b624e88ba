// The bytes the host sends: SLIP frames, poll, ask byte, packed time stamp, identity record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Messages.h"
#include "Recorders.h"
#include "TestFiles.h"

namespace vexor {
namespace {

using testing::Bytes;
using testing::RecordingSink;

// Pins down, byte for byte, what the host sends and stores. Frame, poll and ask tests hand a fresh
// RecordingSink to the sender and compare its recorded writes, so both the bytes and the number of
// writes matter. The time stamp is first checked alone as a 32-bit value, then again as four
// little-endian bytes inside the identity record, which is built into a larger buffer to show
// where writing stops. Expected records are assembled by the small helpers here, not by the code
// under test.
struct FrameCase {
  std::string name;
  Bytes data;
  Bytes frame;
};

class SendFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SendFrameTest, StuffsTheDataAndEndsWithOneEndByteInOneWrite) {
  RecordingSink sink;
  ASSERT_TRUE(SendFrame(sink, GetParam().data));
  // Must stop the test on failure: with no write recorded, indexing the first one below would read
  // past the vector.
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0], GetParam().frame);
}

// Two values are replaced: 0xC0 becomes 0xDB 0xDC and 0xDB becomes 0xDB 0xDD, so a bare 0xC0 can
// only be the end of a frame. In the first row five data bytes hold one of each, giving 5 + 2 + 1
// = 8 bytes. Empty data still yields the end byte.
INSTANTIATE_TEST_SUITE_P(
    Frames, SendFrameTest,
    ::testing::Values(FrameCase{"Example",
                                {0x01, 0xC0, 0x02, 0xDB, 0x03},
                                {0x01, 0xDB, 0xDC, 0x02, 0xDB, 0xDD, 0x03, 0xC0}},
                      FrameCase{"Empty", {}, {0xC0}},
                      // The escaped forms themselves are ordinary bytes.
                      FrameCase{"EscapeCodesAlone", {0xDC, 0xDD}, {0xDC, 0xDD, 0xC0}},
                      FrameCase{"SpecialsBackToBack",
                                {0xDB, 0xC0, 0xC0, 0xDB},
                                {0xDB, 0xDD, 0xDB, 0xDC, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}},
                      FrameCase{"NoLeadingEnd", {0x00, 0xFF}, {0x00, 0xFF, 0xC0}}),
    [](const auto& row) { return row.param.name; });

// The worst case for growth: 4095 bytes that double to 8190, plus the end byte, make 8191.
TEST(SendFrameLimitsTest, LargestBlockOfEndBytesIs8191BytesInOneWrite) {
  RecordingSink sink;
  ASSERT_TRUE(SendFrame(sink, Bytes(4095, 0xC0)));
  ASSERT_EQ(sink.writes.size(), 1u);
  const Bytes& frame = sink.writes[0];
  ASSERT_EQ(frame.size(), 8191u);
  // Steps over whole escape pairs; the bound stops after index 8189, leaving the lone end byte at
  // 8190 to the check below.
  for (std::size_t i = 0; i + 1 < frame.size(); i += 2) {
    ASSERT_EQ(frame[i], 0xDB) << "at " << i;
    ASSERT_EQ(frame[i + 1], 0xDC) << "at " << i + 1;
  }
  EXPECT_EQ(frame.back(), 0xC0);
}

TEST(SendFrameLimitsTest, MoreThan4095BytesIsRefusedWithNothingWritten) {
  // 4096 is the first size over the limit. The refusal has to come before any output, or the
  // device would receive part of a frame.
  for (std::size_t size : {std::size_t{4096}, std::size_t{8192}}) {
    RecordingSink sink;
    EXPECT_FALSE(SendFrame(sink, Bytes(size, 0xC0))) << size;
    EXPECT_TRUE(sink.writes.empty()) << size;
  }
}

TEST(FixedMessagesTest, PollAndAskAreEachOneWrite) {
  RecordingSink sink;
  SendPoll(sink);
  SendAsk(sink);
  // The poll carries the 0xC0 end byte, while the ask is a bare single byte without one.
  EXPECT_EQ(sink.writes, (std::vector<Bytes>{{0x50, 0x52, 0x4F, 0x47, 0xC0}, {0x69}}));
}

struct DateCase {
  LocalDateTime when;
  std::uint32_t packed;
};

class PackDateTimeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(PackDateTimeTest, PacksEachFieldIntoItsBits) {
  const LocalDateTime& w = GetParam().when;
  EXPECT_EQ(PackDateTime(w), GetParam().packed) << w.year << "-" << w.month << "-" << w.day << " "
                                                << w.hour << ":" << w.minute << ":" << w.second;
}

// From the top bit down the fields are year modulo 100 (7 bits), month (4), day (5), hour (5),
// minute (6) and seconds halved (5). For the first row the upper half is 16<<9 | 6<<5 | 2 = 0x20C2
// and the lower half is 19<<11 | 49<<5 | 15 = 0x9E2F.
INSTANTIATE_TEST_SUITE_P(
    Dates, PackDateTimeTest,
    ::testing::Values(
        DateCase{{2016, 6, 2, 19, 49, 30}, 0x20C29E2F},
        DateCase{{2016, 6, 2, 19, 49, 31}, 0x20C29E2F},  // odd seconds lose their remainder
        DateCase{{2000, 1, 1, 0, 0, 0}, 0x00210000},
        // Each field at its top with the others at their bottom: nothing spills over.
        DateCase{{2000, 1, 1, 0, 0, 59}, 0x0021001D}, DateCase{{2000, 1, 1, 0, 59, 0}, 0x00210760},
        DateCase{{2000, 1, 1, 23, 0, 0}, 0x0021B800}, DateCase{{2000, 1, 31, 0, 0, 0}, 0x003F0000},
        DateCase{{2000, 12, 1, 0, 0, 0}, 0x01810000}, DateCase{{2099, 1, 1, 0, 0, 0}, 0xC6210000},
        DateCase{{2099, 12, 31, 23, 59, 58}, 0xC79FBF7D},
        // The year is held modulo 100, not counted from 1980.
        DateCase{{2100, 1, 1, 0, 0, 0}, 0x00210000}, DateCase{{1999, 1, 1, 0, 0, 0}, 0xC6210000},
        DateCase{{1980, 1, 1, 0, 0, 1}, 0xA0210000}));

// The stamp of 2 June 2016 19:49:30 as stored, little-endian.
const Bytes kStamp{0x2F, 0x9E, 0xC2, 0x20};
// The same moment as kStamp; change one and the other must follow, or the record tests fail.
constexpr LocalDateTime kWhen{2016, 6, 2, 19, 49, 30};

// A 132-byte record that is zero apart from the given pieces, written in order.
Bytes Record(std::initializer_list<std::pair<std::size_t, Bytes>> pieces) {
  // Bytes no piece touches stay zero, which is what the tests expect between a short name and the
  // stamp. Later pieces overwrite earlier ones, and a piece must fit inside the record since
  // nothing here checks its end.
  Bytes record(kIdentityRecordSize, 0);
  for (const auto& [offset, bytes] : pieces)
    std::copy(bytes.begin(), bytes.end(), record.begin() + offset);
  return record;
}

// Takes the half-open range [from, to) counted from 0, so 58 to 70 would be 12 characters; to must
// not exceed the text's length.
Bytes Slice(const std::string& text, std::size_t from, std::size_t to) {
  return Bytes(text.begin() + from, text.begin() + to);
}

struct RecordCase {
  std::string name;
  std::string deviceName;
  Bytes expected;
};

class IdentityRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(IdentityRecordTest, ClearsCopiesTheNameAndStampsOffset58) {
  // The buffer arrives dirty; only its first 132 bytes belong to the record.
  Bytes buffer(kBlockBufferSize, 0xAA);
  BuildIdentityRecord(buffer, GetParam().deviceName, kWhen);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + kIdentityRecordSize), GetParam().expected);
  EXPECT_TRUE(std::all_of(buffer.begin() + kIdentityRecordSize, buffer.end(), [](std::uint8_t b) {
    return b == 0xAA;
  })) << "a byte past the 132-byte record was written";
}

// Neighbouring letters differ, so a name copied one place off shows up in the comparison. Seventy
// characters reach past the stamp's end at 62 but not the record's end at 132.
const std::string kName70 = [] {
  std::string s;
  for (int i = 0; i < 70; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}();
// Long enough to overrun the record by 8 characters. It relies on kName70 being defined above it,
// as both are initialised in order.
const std::string kName140 = kName70 + kName70;

// The lengths walk the stamp's edges: 15 characters leave bytes 15-57 zero, 58 fill the space
// exactly with no terminator, and 70 lose characters 58-61 to the stamp.
INSTANTIATE_TEST_SUITE_P(
    Names, IdentityRecordTest,
    ::testing::Values(
        RecordCase{"Shipped", "VXRFID(1-65535)",
                   Record({{0, Slice("VXRFID(1-65535)", 0, 15)}, {58, kStamp}})},
        RecordCase{"TenCharacters", "ABCDEFGHIJ",
                   Record({{0, Slice("ABCDEFGHIJ", 0, 10)}, {58, kStamp}})},
        RecordCase{"Empty", "", Record({{58, kStamp}})},
        RecordCase{"Exactly58", kName70.substr(0, 58),
                   Record({{0, Slice(kName70, 0, 58)}, {58, kStamp}})},
        // The stamp overwrites bytes 58-61 of a long name; the rest stands from 62 on.
        RecordCase{
            "Seventy", kName70,
            Record({{0, Slice(kName70, 0, 58)}, {58, kStamp}, {62, Slice(kName70, 62, 70)}})},
        // Longer than the record: cut to 132 bytes.
        RecordCase{
            "OverRecord", kName140,
            Record({{0, Slice(kName140, 0, 58)}, {58, kStamp}, {62, Slice(kName140, 62, 132)}})}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace vexor
