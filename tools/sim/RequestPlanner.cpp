#include "RequestPlanner.h"

#include <cstdio>

namespace vexor::sim {
namespace {

std::string Hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(value));
  return text;
}

RequestPlan Refuse(std::string why) {
  return RequestPlan{{}, std::move(why)};
}

}  // namespace

RequestPlan PlanRequests(std::int64_t total, std::int32_t blockSize) {
  if (blockSize < 1 || blockSize > kMaxRequestSize) {
    return Refuse("block size " + std::to_string(blockSize) + " is outside 0x001..0xFFF");
  }
  if (total < 1) return Refuse("the region is empty (T = " + std::to_string(total) + ")");

  const std::int64_t fullBlocks = total / blockSize;
  const std::int64_t shortEnd = total % blockSize;
  if (fullBlocks > kMaxDataBlock + 1) {
    return Refuse("T = " + std::to_string(total) + " bytes needs " + std::to_string(fullBlocks) +
                  " blocks of " + Hex(blockSize) + ", but block numbers stop at " +
                  std::to_string(kMaxDataBlock) + " (999 is reserved); use a larger block size");
  }

  RequestPlan plan;
  for (std::int64_t number = 0; number < fullBlocks; ++number) {
    plan.requests.push_back({blockSize, static_cast<std::int32_t>(number), number * blockSize});
  }
  if (shortEnd == 0) return plan;

  for (std::int64_t size = shortEnd; size <= kMaxRequestSize; ++size) {
    if (total % size != 0 || total / size - 1 > kMaxDataBlock) continue;
    std::int64_t number = total / size - 1;
    plan.requests.push_back(
        {static_cast<std::int32_t>(size), static_cast<std::int32_t>(number), number * size, true});
    return plan;
  }
  return Refuse("T = " + std::to_string(total) + " bytes: the last " + std::to_string(shortEnd) +
                " bytes after " + std::to_string(fullBlocks) + " blocks of " + Hex(blockSize) +
                " cannot be fetched, since no size from " + std::to_string(shortEnd) +
                " to 0xFFF divides T with a block number under 999; use another block size");
}

}  // namespace vexor::sim
