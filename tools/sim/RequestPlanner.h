// Which blocks the simulated device asks for, in order, to pull a region of T bytes: blocks
// 0, 1, ... of its block size, then, when T is no multiple of it, the one last request that
// reaches furthest into the short end (see BlockReach.h): ending exactly at T where some size
// and number do, otherwise a few bytes short of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BlockReach.h"

namespace vexor::sim {

// Block numbers have three decimal digits and 999 asks for the identity record.
inline constexpr std::int32_t kIdentityBlock = 999;
inline constexpr std::int32_t kMaxDataBlock = kMaxDataBlockNumber;
inline constexpr std::int32_t kMaxRequestSize = static_cast<std::int32_t>(kMaxBlockSize);

struct BlockRequest {
  std::int32_t size = 0;
  std::int32_t number = 0;
  std::int64_t offset = 0;  // from the region's start: number * size
  bool tail = false;        // the final request that covers the region's short end
};

struct RequestPlan {
  std::vector<BlockRequest> requests;
  std::int64_t reached = 0;  // the requests pull the region's bytes [0, reached)
  std::string error;  // why the region cannot be pulled with this block size; empty when it can
  bool ok() const { return error.empty(); }
};

// Plans the requests for a region of `total` bytes with blocks of `blockSize` (1..0xFFF) bytes.
// Refused when the size is out of range, the region empty, or it takes more than 999 blocks.
RequestPlan PlanRequests(std::int64_t total, std::int32_t blockSize);

}  // namespace vexor::sim
