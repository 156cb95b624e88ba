/*
 * Builds an id from a 6-byte timestamp and 10 random bytes, then stamps the version and variant
 * over some of the random bits while formatting it.
 */
#include "Uuid.h"

#include <cstdint>

#include "RandomBytes.h"

namespace vexor {

std::string UuidText(std::array<unsigned char, 16> bytes, int version) {
  // Replaces the high four bits only: with version 7, 0x3C becomes 0x7C.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 9562 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes group the digits 8-4-4-4-12, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

std::string TimeOrderedUuid(std::chrono::system_clock::time_point now) {
  constexpr int kVersion = 7;
  constexpr std::size_t kTimeBytes = 6;
  std::array<unsigned char, 16> bytes{};
  if (!FillRandomBytes(bytes.data() + kTimeBytes, bytes.size() - kTimeBytes)) return {};
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  for (std::size_t i = 0; i < kTimeBytes; ++i) {
    // Highest byte first (shifts 40, 32, down to 0), so that ids compared as text sort by time.
    bytes[i] = static_cast<unsigned char>(ms >> (8 * (kTimeBytes - 1 - i)));
  }
  return UuidText(bytes, kVersion);
}

}  // namespace vexor
