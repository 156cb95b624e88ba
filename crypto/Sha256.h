// SHA-256 of bytes fed in pieces: the fingerprint of an image's region that records and --info
// print. Computed by libgcrypt (crypto/ is the one place that calls it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vexor {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vexor
