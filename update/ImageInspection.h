// Whether a file carries an image the update can serve, and what it holds: the check every
// program makes before anything goes to a device (vexor-pack --info, the flasher, the
// simulator's set-up, the benchmarks).
#pragma once

#include <cstdint>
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

// Reads the trailer; throws std::runtime_error, with a one-line message naming the file and the
// reason, when the file cannot be read or the trailer cannot describe a region inside it.
ImageInfo InspectImage(const std::string& path);

}  // namespace vexor
