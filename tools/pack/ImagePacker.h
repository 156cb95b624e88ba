// Making files that carry an appended image (ReadImageInfo, in the core, reads them back):
//   OUT = base bytes + payload + description + L + T   (L, T: int32 little-endian,
//   T counting payload, description and the two integers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexor::pack {

struct PackRequest {
  std::string payloadPath;
  std::string description;  // stored byte for byte
  std::optional<std::string> basePath;
  std::string outputPath;
};

// The longest description the window's caption shows in full.
inline constexpr std::size_t kCaptionLimit = 120;

// Throws std::runtime_error with a one-line message naming the file and the system's reason.
// OUT is written to a temporary file beside it and renamed into place; it keeps the base's mode.
void Pack(const PackRequest& request);

// Refuses descriptions the container cannot carry as one line; empty when acceptable.
std::string DescriptionProblem(const std::string& description);

}  // namespace vexor::pack
