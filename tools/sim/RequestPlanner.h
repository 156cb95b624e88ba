// Which blocks the simulated device asks for, in order, to pull a region of T bytes.
//
// The host serves a block only when every byte of it exists, so a region whose size is not a
// multiple of the block size cannot be finished with one more block of that size. Its short
// end is fetched instead by one final request whose size d divides T exactly: block T/d - 1 of
// size d ends exactly at the region's end (and re-fetches some bytes that came before).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexor::sim {

// Block numbers have three decimal digits and 999 asks for the identity record.
inline constexpr std::int32_t kIdentityBlock = 999;
inline constexpr std::int32_t kMaxDataBlock = 998;
inline constexpr std::int32_t kMaxRequestSize = 0xFFF;

struct BlockRequest {
  std::int32_t size = 0;
  std::int32_t number = 0;
  std::int64_t offset = 0;  // from the region's start: number * size
  bool tail = false;        // the final request that covers the region's short end
};

struct RequestPlan {
  std::vector<BlockRequest> requests;
  std::string error;  // why the region cannot be pulled with this block size; empty when it can
  bool ok() const { return error.empty(); }
};

// Plans the requests for a region of `total` bytes with blocks of `blockSize` (1..0xFFF) bytes:
// blocks 0, 1, ... of that size, then, when T is not a multiple of it, the tail request with
// the smallest d >= the short end that divides T, fits 0xFFF and keeps the number under 999
// (the fewest bytes fetched twice).
RequestPlan PlanRequests(std::int64_t total, std::int32_t blockSize);

}  // namespace vexor::sim
