// The request planner: which blocks the device asks for to pull a region of T bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RequestPlanner.h"

namespace vexor::sim {
namespace {

struct PlanCase {
  std::string name;
  std::int64_t total;
  std::int32_t blockSize;
  std::size_t requests;              // expected count (0 when refused)
  std::optional<BlockRequest> last;  // the expected final request
  std::string refusal;               // a text the refusal must contain; empty when accepted
  std::int64_t reached = 0;          // where the pulled bytes end; 0: the region's end
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class PlanRequestsTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanRequestsTest, PlansTheRegionOrRefusesIt) {
  const PlanCase& c = GetParam();
  RequestPlan plan = PlanRequests(c.total, c.blockSize);

  if (!c.refusal.empty()) {
    EXPECT_FALSE(plan.ok());
    EXPECT_TRUE(plan.requests.empty());
    EXPECT_NE(plan.error.find(c.refusal), std::string::npos) << plan.error;
    return;
  }
  ASSERT_TRUE(plan.ok()) << plan.error;
  ASSERT_EQ(plan.requests.size(), c.requests);
  const BlockRequest& last = plan.requests.back();
  EXPECT_EQ(last.size, c.last->size);
  EXPECT_EQ(last.number, c.last->number);
  EXPECT_EQ(last.offset, c.last->offset);
  EXPECT_EQ(last.tail, c.last->tail);

  // Whatever the sizes: every request is one the host serves in full (it ends inside the
  // region, its number is below the reserved 999, its size fits three hex digits), the offset
  // is number x size, and together they cover every byte of the region.
  std::int64_t covered = 0;
  for (const BlockRequest& r : plan.requests) {
    EXPECT_EQ(r.offset, static_cast<std::int64_t>(r.number) * r.size);
    EXPECT_LE(r.offset + r.size, c.total);
    EXPECT_GE(r.size, 1);
    EXPECT_LE(r.size, 0xFFF);
    EXPECT_GE(r.number, 0);
    EXPECT_LE(r.number, 998);
    EXPECT_LE(r.offset, covered) << "gap before block " << r.number;
    covered = std::max(covered, r.offset + r.size);
  }
  const std::int64_t reached = c.reached != 0 ? c.reached : c.total;
  EXPECT_EQ(covered, reached);
  EXPECT_EQ(plan.reached, reached);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlanRequestsTest,
    ::testing::Values(
        // 111 blocks of 0x100, then the 207-byte end through the smallest divisor of
        // 28623 = 3 x 7 x 29 x 47 that is at least 207: 329 = 7 x 47, block 86.
        PlanCase{"ShippedImage", 28623, 0x100, 112, BlockRequest{329, 86, 28294, true}, ""},
        PlanCase{"MultipleOfTheSize", 2560, 0x100, 10, BlockRequest{256, 9, 2304, false}, ""},
        PlanCase{"LastNumberIs998", 999 * 16, 0x10, 999, BlockRequest{16, 998, 998 * 16, false},
                 ""},
        PlanCase{"RegionSmallerThanABlock", 100, 0x100, 1, BlockRequest{100, 0, 0, true}, ""},
        // The end is 1 byte, but sizes 1, 2 and 4 would need block numbers over 998.
        PlanCase{"TailNumberMustStayUnder999", 4096, 0xFFF, 2, BlockRequest{8, 511, 4088, true},
                 ""},
        PlanCase{"NeedsMoreThan999Blocks", 1000 * 16, 0x10, 0, std::nullopt, "T = 16000"},
        // No request ends at a prime T over 0xFFF: the last reaches one byte short of it.
        PlanCase{"PrimeOver4095", 4099, 0x100, 17, BlockRequest{6, 682, 4092, true}, "", 4098},
        PlanCase{"EmptyRegion", 0, 0x100, 0, std::nullopt, "T = 0"},
        PlanCase{"SizeZero", 1000, 0, 0, std::nullopt, "block size"},
        PlanCase{"SizeOver0xFFF", 1000, 0x1000, 0, std::nullopt, "block size"}),
    [](const ::testing::TestParamInfo<PlanCase>& row) { return row.param.name; });

}  // namespace
}  // namespace vexor::sim
