/*
 * Works out by trial which block requests cover a region. FindLeastBlock tries sizes upwards,
 * ReachWithBlocks counts the full blocks of each, and LastRequestAfter looks for one more request
 * to cover a short end.
 */
#include "BlockReach.h"

#include <algorithm>
#include <cstdio>

#include "ImageInfo.h"

namespace vexor {

std::string BlockSizeText(std::int32_t size) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(size));
  return text;
}

std::optional<LastRequest> LastRequestAfter(std::int64_t total, std::int64_t pulled) {
  std::optional<LastRequest> best;
  for (std::int64_t size = 1; size <= static_cast<std::int64_t>(kMaxBlockSize) && size <= total;
       ++size) {
    // The highest number that stays inside the region, leaves no gap and is a data block.
    const std::int64_t number =
        std::min<std::int64_t>({kMaxDataBlockNumber, total / size - 1, pulled / size});
    const LastRequest request{static_cast<std::int32_t>(size), static_cast<std::int32_t>(number)};
    if (request.End() <= pulled) continue;
    // For total 10 and pulled 8, size 1 gives block 8 ending at 9, then size 2 gives block 4
    // ending at 10. Size 5 also ends at 10, but the strict comparison keeps the smaller size.
    if (!best || request.End() > best->End()) best = request;
  }
  return best;
}

std::optional<Reach> ReachWithBlocks(std::int64_t total, std::int32_t blockSize) {
  if (blockSize < 1 || blockSize > static_cast<std::int32_t>(kMaxBlockSize) || total < 1)
    return std::nullopt;
  Reach reach;
  reach.fullBlocks = total / blockSize;
  // Numbers 0 to 998 make 999 blocks at most.
  if (reach.fullBlocks > kMaxDataBlockNumber + 1) return std::nullopt;
  reach.end = reach.fullBlocks * blockSize;
  if (reach.end == total) return reach;
  reach.last = LastRequestAfter(total, reach.end);
  if (reach.last) reach.end = reach.last->End();
  return reach;
}

std::optional<LeastBlock> FindLeastBlock(std::int64_t total, std::int64_t payloadEnd) {
  std::optional<LeastBlock> payloadOnly;
  const std::optional<std::int32_t> smallest = SmallestBlockSize(total);
  if (!smallest) return std::nullopt;
  for (std::int32_t size = *smallest; size <= static_cast<std::int32_t>(kMaxBlockSize); ++size) {
    const std::optional<Reach> reach = ReachWithBlocks(total, size);
    if (!reach) continue;
    const LeastBlock found{size, *reach};
    if (reach->end == total) return found;
    // Kept only as a fallback: the search goes on, as a larger size may still reach the region's
    // end.
    if (!payloadOnly && reach->end >= payloadEnd) payloadOnly = found;
  }
  return payloadOnly;
}

}  // namespace vexor
