// What the device can fetch: the smallest block size that reaches a region's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "ImageInfo.h"

namespace vexor {
namespace {

// Checks that the size found for a region is the smallest whose 999 blocks cover it: 28623 bytes
// need 29, since 28 * 999 is 27972. Totals below 1 or above 0xFFF * 999 get none.
TEST(SmallestBlockSize, IsTheLeastSizeWhoseBlocks0To998ReachTheEnd) {
  const struct {
    std::int64_t total;
    std::optional<std::int32_t> size;
  } cases[] = {
      {1, 1},
      {999, 1},
      {1000, 2},
      {1258, 2},
      {28623, 29},
      {999 * 0x100, 0x100},
      {999 * 0x100 + 1, 0x101},
      {kMaxRegionSize, 0xFFF},
      {kMaxRegionSize + 1, std::nullopt},
      {0, std::nullopt},
      {-5, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SmallestBlockSize(c.total), c.size) << c.total;
    if (!c.size) continue;
    EXPECT_GE(static_cast<std::int64_t>(*c.size) * 999, c.total) << c.total;
    // One byte less per block must fall short, so the size is minimal and not merely sufficient.
    EXPECT_LT(static_cast<std::int64_t>(*c.size - 1) * 999, c.total) << c.total;
  }
  EXPECT_EQ(kMaxRegionSize, 4090905);
}

}  // namespace
}  // namespace vexor
