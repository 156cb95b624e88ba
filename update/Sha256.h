// SHA-256 (FIPS 180-4) of bytes fed in pieces: the fingerprint of an image's region that records
// and --info print. Debian offers no library for it that also builds for Windows with mingw-w64,
// so it is here, checked against the standard's test vectors.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vexor {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};

}  // namespace vexor
