// How far a device reaches into a region with blocks of one size and one last request.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "BlockReach.h"

namespace vexor {
namespace {

struct ReachCase {
  std::string name;
  std::int64_t total;
  std::int32_t blockSize;
  std::optional<std::int64_t> fullBlocks;  // nullopt: refused
  std::optional<LastRequest> last;
  std::int64_t end;
};

TEST(BlockReachTest, FullBlocksThenTheLastRequestThatReachesFurthest) {
  const ReachCase cases[] = {
      {"MultipleOfTheSize", 2560, 0x100, 10, std::nullopt, 2560},
      // 28623 = 3 x 7 x 29 x 47: the smallest size ending exactly at T after 111 blocks of 0x100
      // is 329 = 7 x 47 (block 86).
      {"ExactEnd", 28623, 0x100, 111, LastRequest{329, 86}, 28623},
      // The end is 1 byte, but sizes 1, 2 and 4 would need block numbers over 998.
      {"NumberStaysUnder999", 4096, 0xFFF, 1, LastRequest{8, 511}, 4096},
      // A prime T over 0xFFF: no request ends at T; 4098 is the furthest, first reached by
      // block 682 of 6 bytes.
      {"PrimeEndsOneShort", 4099, 0x100, 16, LastRequest{6, 682}, 4098},
      // 10007 is prime: 10005 = 435 x 23 is the furthest end joining the 9984 bytes pulled.
      {"PrimeEndsTwoShort", 10007, 0x100, 39, LastRequest{23, 434}, 10005},
      // 11 bytes short: every end between 458289 and T needs a size over 0xFFF, a number over
      // 998 or a gap after the 111 blocks.
      {"LargeRegionEndsShort", 458300, 0xFFF, 111, LastRequest{3917, 116}, 458289},
      {"SmallerThanABlock", 100, 0x100, 0, LastRequest{100, 0}, 100},
      {"TooManyBlocks", 16000, 0x10, std::nullopt, std::nullopt, 0},
      {"EmptyRegion", 0, 0x100, std::nullopt, std::nullopt, 0},
      {"SizeZero", 1000, 0, std::nullopt, std::nullopt, 0},
      {"SizeOver0xFFF", 1000, 0x1000, std::nullopt, std::nullopt, 0},
  };
  for (const ReachCase& c : cases) {
    const std::optional<Reach> reach = ReachWithBlocks(c.total, c.blockSize);
    ASSERT_EQ(reach.has_value(), c.fullBlocks.has_value()) << c.name;
    if (!reach) continue;
    EXPECT_EQ(reach->fullBlocks, *c.fullBlocks) << c.name;
    EXPECT_EQ(reach->end, c.end) << c.name;
    ASSERT_EQ(reach->last.has_value(), c.last.has_value()) << c.name;
    if (!c.last) continue;
    EXPECT_EQ(reach->last->size, c.last->size) << c.name;
    EXPECT_EQ(reach->last->number, c.last->number) << c.name;
  }
}

// Whatever T: the last request is one the host serves in full and leaves no gap, and no other
// request reaches further (checked by trying every size and number).
TEST(BlockReachTest, NoServableRequestReachesFurtherThanTheLastOne) {
  for (std::int64_t total : {4099, 10007, 12000, 28623, 458300, 999 * 0xFFF - 1}) {
    for (std::int32_t blockSize : {0x010, 0x100, 0x7FF, 0xFFF}) {
      const std::optional<Reach> reach = ReachWithBlocks(total, blockSize);
      if (!reach || !reach->last) continue;
      const std::int64_t pulled = reach->fullBlocks * blockSize;
      const LastRequest& last = *reach->last;
      EXPECT_LE(last.End(), total);
      EXPECT_LE(last.Offset(), pulled);
      EXPECT_LE(last.number, 998);
      for (std::int64_t size = 1; size <= 0xFFF; ++size) {
        for (std::int64_t number = 0; number <= 998; ++number) {
          const std::int64_t end = (number + 1) * size;
          if (end > total || number * size > pulled) break;
          EXPECT_LE(end, last.End()) << total << "/" << blockSize << ": " << size << " " << number;
        }
      }
    }
  }
}

TEST(BlockReachTest, TheLeastBlockPullsTheWholeRegionOrElseThePayload) {
  const struct {
    std::string name;
    std::int64_t total, payloadEnd;
    std::optional<std::int32_t> size;
    std::int64_t end;
  } cases[] = {
      {"ExactMultiple", 1258, 1234, 2, 1258},
      {"ExactMultipleOfThree", 2001, 1990, 3, 2001},
      // 500 blocks of 2, then block 142 of 7 bytes ends at 1001.
      {"NeedsALastRequest", 1001, 990, 2, 1001},
      {"PayloadOnly", 10007, 9990, 11, 10005},
      {"PayloadOutOfReach", 4090904, 4090896, std::nullopt, 0},
      {"RegionTooLarge", 999 * 0xFFF + 1, 100, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::optional<LeastBlock> least = FindLeastBlock(c.total, c.payloadEnd);
    ASSERT_EQ(least.has_value(), c.size.has_value()) << c.name;
    if (!least) continue;
    EXPECT_EQ(least->size, *c.size) << c.name;
    EXPECT_EQ(least->reach.end, c.end) << c.name;
  }
}

}  // namespace
}  // namespace vexor
