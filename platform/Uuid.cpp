#include "Uuid.h"

#include "RandomBytes.h"

namespace vexor {

std::string UuidText(std::array<unsigned char, 16> bytes) {
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

std::string RandomUuid() {
  std::array<unsigned char, 16> bytes{};
  if (!FillRandomBytes(bytes.data(), bytes.size())) return {};
  return UuidText(bytes);
}

}  // namespace vexor
