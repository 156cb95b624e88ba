// How far a device reaches into a region of T bytes. It asks for blocks of one size, numbered
// from 0 (three decimal digits, 999 being the identity record), and the host serves a block only
// when every byte of it lies inside the region. When T is no multiple of the size, the short end
// can only come from one last request of another size s and number n whose bytes
// [n*s, (n+1)*s) join what was already pulled. The region's very end is reached only when some
// such request ends exactly at T; otherwise the furthest one leaves the last few bytes of the
// region (the description's end or the trailer) unread, which a device can live with as long as
// the payload is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Messages.h"

namespace vexor {

// 999 asks for the identity record: data blocks stop at 998.
inline constexpr std::int32_t kMaxDataBlockNumber = 998;

// A block size as requests spell it: three hexadecimal digits, "0x100".
std::string BlockSizeText(std::int32_t size);

struct LastRequest {
  std::int32_t size = 0;
  std::int32_t number = 0;
  std::int64_t Offset() const { return static_cast<std::int64_t>(number) * size; }
  std::int64_t End() const { return Offset() + size; }
};

// The request that continues a region of `total` bytes whose first `pulled` bytes are in: the one
// reaching furthest (ideally T itself), and of those the smallest, which fetches the fewest bytes
// again. nullopt when no request reaches past `pulled`.
std::optional<LastRequest> LastRequestAfter(std::int64_t total, std::int64_t pulled);

struct Reach {
  std::int64_t fullBlocks = 0;      // blocks 0 .. fullBlocks-1 of the block size
  std::optional<LastRequest> last;  // then this one, when T is no multiple of the size
  std::int64_t end = 0;             // the bytes [0, end) of the region are pulled
};

// What blocks of `blockSize` (1..0xFFF) pull of a region of `total` bytes; nullopt when the size
// is out of range, the region is empty, or it takes more than 999 blocks of that size.
std::optional<Reach> ReachWithBlocks(std::int64_t total, std::int32_t blockSize);

struct LeastBlock {
  std::int32_t size = 0;
  Reach reach;
};

// The smallest block size that pulls the whole region; when none does, the smallest that pulls
// at least its first `payloadEnd` bytes (the firmware), the rest left unread. nullopt when no
// size reaches the payload's end.
std::optional<LeastBlock> FindLeastBlock(std::int64_t total, std::int64_t payloadEnd);

}  // namespace vexor
