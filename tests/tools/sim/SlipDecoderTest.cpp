// The device's SLIP decoder, fed one byte at a time as the line delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Messages.h"
#include "SlipDecoder.h"

namespace vexor::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
  std::string name;
  Bytes input;
  std::vector<Bytes> frames;  // every frame completed, in order
  int badEscapeAt = -1;       // index of the first byte answered with BadEscape, or -1
  Bytes unfinished;           // what Frame() holds after the last byte (no error)
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class SlipDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SlipDecoderTest, DecodesFramesAndRejectsBadEscapes) {
  const DecodeCase& c = GetParam();
  SlipDecoder decoder;
  std::vector<Bytes> frames;
  int badAt = -1;
  for (std::size_t i = 0; i < c.input.size(); ++i) {
    SlipDecoder::Step step = decoder.Push(c.input[i]);
    if (badAt >= 0) {
      EXPECT_EQ(step, SlipDecoder::Step::BadEscape) << "byte " << i << " after a bad escape";
    } else if (step == SlipDecoder::Step::BadEscape) {
      badAt = static_cast<int>(i);
    } else if (step == SlipDecoder::Step::FrameEnd) {
      frames.emplace_back(decoder.Frame().begin(), decoder.Frame().end());
    }
  }
  EXPECT_EQ(frames, c.frames);
  EXPECT_EQ(badAt, c.badEscapeAt);
  if (badAt < 0) {
    EXPECT_EQ(Bytes(decoder.Frame().begin(), decoder.Frame().end()), c.unfinished);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlipDecoderTest,
    ::testing::Values(
        DecodeCase{"Specials",
                   {0x01, 0xDB, 0xDC, 0x02, 0xDB, 0xDD, 0x03, 0xC0},
                   {{0x01, 0xC0, 0x02, 0xDB, 0x03}},
                   -1,
                   {0x01, 0xC0, 0x02, 0xDB, 0x03}},
        DecodeCase{"EmptyFrame", {0xC0}, {{}}, -1, {}},
        DecodeCase{"FramesBackToBack",
                   {0x41, 0xC0, 0xC0, 0xDC, 0xDD, 0xC0},
                   {{0x41}, {}, {0xDC, 0xDD}},
                   -1,
                   {0xDC, 0xDD}},
        DecodeCase{"UnfinishedFrame", {0x41, 0xC0, 0x42, 0xDB}, {{0x41}}, -1, {0x42}},
        DecodeCase{"BadEscape", {0x41, 0xDB, 0x41, 0xC0, 0x42}, {}, 2, {}},
        DecodeCase{"EscapeThenEnd", {0xDB, 0xC0, 0xC0}, {}, 1, {}},
        DecodeCase{"BadEscapeAfterAGoodFrame", {0x41, 0xC0, 0xDB, 0xDB, 0xDD}, {{0x41}}, 3, {}}),
    [](const ::testing::TestParamInfo<DecodeCase>& row) { return row.param.name; });

// Whatever the host's stuffing makes of a block, the decoder gives the block back: every byte
// value, and the largest block with every byte special.
TEST(SlipDecoderRoundTrip, UndoesTheHostsStuffing) {
  Bytes everyValue(256);
  for (int i = 0; i < 256; ++i)
    everyValue[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  for (const Bytes& block :
       {everyValue, Bytes(kMaxBlockSize, kSlipEnd), Bytes(kMaxBlockSize, kSlipEsc)}) {
    Bytes frame(2 * block.size() + 1);
    frame.resize(StuffFrame(block, frame));
    SlipDecoder decoder;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
      ASSERT_EQ(decoder.Push(frame[i]), SlipDecoder::Step::More) << "byte " << i;
    }
    ASSERT_EQ(decoder.Push(frame.back()), SlipDecoder::Step::FrameEnd);
    EXPECT_EQ(Bytes(decoder.Frame().begin(), decoder.Frame().end()), block);
  }
}

}  // namespace
}  // namespace vexor::sim
