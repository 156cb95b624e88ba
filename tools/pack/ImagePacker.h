// Making files that carry an appended image (ReadImageInfo, in the core, reads them back):
//   OUT = base bytes + [signature block] + payload + description + L + T   (L, T: int32
//   little-endian, T counting payload, description and the two integers; the signature block,
//   with --sign, covers those T bytes and sits before them, outside the region).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vexor::pack {

struct PackRequest {
  std::string payloadPath;
  std::string description;  // stored byte for byte: Windows-1251 text
  std::optional<std::string> basePath;
  std::string outputPath;
  std::optional<std::string> signingKeyPath = std::nullopt;  // a private key: the region is signed
};

// The longest description the window's caption shows in full.
inline constexpr std::size_t kCaptionLimit = 120;

// What went into the appended region.
struct PackSummary {
  std::size_t payloadSize = 0;
  std::int64_t regionSize = 0;  // T
  std::string signer;           // the signing key's fingerprint; empty: not signed
};

// A payload that would make a region the device cannot fetch whole.
class RegionTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws std::runtime_error with a one-line message naming the file and the system's reason
// (RegionTooLarge when the payload is too big to fetch). OUT is written to a temporary file
// beside it and renamed into place; it keeps the base's mode.
PackSummary Pack(const PackRequest& request);

// Refuses descriptions the container cannot carry as one line; empty when acceptable.
std::string DescriptionProblem(const std::string& description);

}  // namespace vexor::pack
