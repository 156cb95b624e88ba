// The served-bytes map: overlapping and repeated blocks counted once, the region's bounds kept,
// and the first stretch never served found.
#include <gtest/gtest.h>

#include "ServedRegion.h"

namespace vexor {
namespace {

// Feeds blocks of offset and count into a fresh ServedRegion, then checks three answers against
// each other: how many distinct bytes were served, where the first unserved stretch lies, and
// whether the region is covered up to a limit. Blocks may arrive in any order, overlap, repeat or
// stick out of the region.
struct Block {
  std::int64_t offset, count;
};

TEST(ServedRegionTest, DistinctBytesAndTheFirstGap) {
  // Larger than the limit of 900 used for gaps, so bytes 900-999 count as served without closing a
  // gap. Serving only those gives 100 distinct bytes and still leaves [0, 900) missing.
  constexpr std::int64_t kTotal = 1000;
  const struct {
    const char* name;
    std::vector<Block> blocks;
    std::int64_t distinct;
    std::optional<ServedRegion::Span> gap;  // in [0, 900)
  } cases[] = {
      {"nothing", {}, 0, ServedRegion::Span{0, 900}},
      {"in order", {{0, 256}, {256, 256}, {512, 256}, {768, 232}}, 1000, std::nullopt},
      {"out of order, touching", {{512, 488}, {0, 256}, {256, 256}}, 1000, std::nullopt},
      {"repeated", {{0, 256}, {0, 256}, {0, 256}}, 256, ServedRegion::Span{256, 900}},
      {"overlapping", {{0, 300}, {200, 300}, {100, 50}}, 500, ServedRegion::Span{500, 900}},
      {"a hole", {{0, 100}, {200, 800}}, 900, ServedRegion::Span{100, 200}},
      {"one span bridging two", {{0, 100}, {200, 100}, {50, 200}}, 300,
       ServedRegion::Span{300, 900}},
      {"the tail skipped", {{0, 850}}, 850, ServedRegion::Span{850, 900}},
      {"past the end clipped", {{900, 4095}}, 100, ServedRegion::Span{0, 900}},
      {"before the start clipped", {{-100, 150}}, 50, ServedRegion::Span{50, 900}},
      {"wholly outside", {{1000, 10}, {-20, 10}, {5, 0}, {5, -3}}, 0, ServedRegion::Span{0, 900}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServedRegion region;
    // The total clips a block at both ends: offset -100 with count 150 leaves [0, 50), and zero or
    // negative counts add nothing.
    for (const Block& block : c.blocks) region.Add(block.offset, block.count, kTotal);
    EXPECT_EQ(region.Distinct(), c.distinct);
    const auto gap = region.FirstGap(900);
    // Stops on a mismatch, so the expected gap is known to exist when it is read below.
    ASSERT_EQ(gap.has_value(), c.gap.has_value());
    if (gap) {
      EXPECT_EQ(gap->begin, c.gap->begin);
      EXPECT_EQ(gap->end, c.gap->end);
    }
    // Covered must mean exactly that no gap exists below the same limit.
    EXPECT_EQ(region.Covers(900), !c.gap.has_value());
  }
}

TEST(ServedRegionTest, ARegionBeyondWhatTheDeviceCanAddressIsNeverCovered) {
  // 999 blocks of 0xFFF are the most a device can fetch; a 20 MB region stays mostly unserved.
  constexpr std::int64_t kTotal = 20'000'000;
  ServedRegion region;
  for (std::int64_t block = 0; block < 999; ++block) region.Add(block * 0xFFF, 0xFFF, kTotal);
  // The blocks touch without overlapping, so the sum is exact: 999 * 4095 = 4,090,905 bytes, and
  // the first gap starts right there.
  EXPECT_EQ(region.Distinct(), 999 * 0xFFF);
  EXPECT_FALSE(region.Covers(kTotal - 100));
  EXPECT_EQ(region.FirstGap(kTotal - 100)->begin, 999 * 0xFFF);
}

}  // namespace
}  // namespace vexor
