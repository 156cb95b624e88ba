// Whether a file carries an image the update can serve, and what it holds: the check every
// program makes before anything goes to a device (vexor-pack --info, the flasher, the
// simulator's set-up, the benchmarks).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexor {

struct ImageInfo {
  std::int64_t fileSize = 0;
  std::int64_t regionStart = 0;
  std::int32_t total = 0;   // T
  std::int32_t length = 0;  // L
  std::string description;  // Windows-1251 bytes, as stored
  std::string deviceName;   // the description's first word
  std::int64_t payloadSize = 0;
};

// The largest region the device can fetch: block numbers have three decimal digits with 999
// kept for the identity record, and sizes three hexadecimal digits, so 999 blocks of 0xFFF.
inline constexpr std::int64_t kMaxRegionSize = 999 * 0xFFF;  // 4,090,905 bytes

// The smallest block size whose blocks 0 to 998 together span a region of `total` bytes: no
// smaller size can pull it (FindLeastBlock in BlockReach.h says which size really does); nullopt
// when the region is larger than kMaxRegionSize (or empty).
std::optional<std::int32_t> SmallestBlockSize(std::int64_t total);

// Reads the trailer; throws std::runtime_error, with a one-line message naming the file and the
// reason, when the file cannot be read or the trailer cannot describe a region inside it.
ImageInfo ReadImageInfo(const std::string& path);
// The same, from a file already open (path only names it in the messages).
class ImageRequestReader;
ImageInfo ReadImageInfo(ImageRequestReader& file, const std::string& path);

}  // namespace vexor
