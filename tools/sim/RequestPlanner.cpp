/*
 * Builds the ordered list of block requests that pulls a region, or a plan carrying only an error
 * text. The block size and total are checked before ReachWithBlocks and the divisions that use
 * them.
 */
#include "RequestPlanner.h"

namespace vexor::sim {
namespace {

RequestPlan Refuse(std::string why) {
  return RequestPlan{{}, 0, std::move(why)};
}

}  // namespace

RequestPlan PlanRequests(std::int64_t total, std::int32_t blockSize) {
  if (blockSize < 1 || blockSize > kMaxRequestSize) {
    return Refuse("block size " + std::to_string(blockSize) + " is outside 0x001..0xFFF");
  }
  if (total < 1) return Refuse("the region is empty (T = " + std::to_string(total) + ")");
  const std::optional<Reach> reach = ReachWithBlocks(total, blockSize);
  if (!reach) {
    return Refuse("T = " + std::to_string(total) + " bytes needs " +
                  std::to_string(total / blockSize) + " blocks of " + BlockSizeText(blockSize) +
                  ", but block numbers stop at " + std::to_string(kMaxDataBlock) +
                  " (999 is reserved); use a larger block size");
  }

  RequestPlan plan;
  for (std::int64_t number = 0; number < reach->fullBlocks; ++number) {
    // The 64-bit counter makes the offset product 64-bit too: block 3 of 256 bytes starts at 768.
    plan.requests.push_back({blockSize, static_cast<std::int32_t>(number), number * blockSize});
  }
  if (reach->last) {
    plan.requests.push_back({reach->last->size, reach->last->number, reach->last->Offset(), true});
  }
  // May be below total, so callers must compare the two themselves.
  plan.reached = reach->end;
  return plan;
}

}  // namespace vexor::sim
