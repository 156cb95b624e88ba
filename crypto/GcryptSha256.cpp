/*
 * Feeds bytes into one libgcrypt hash handle that lives as long as the object; Update may run many
 * times, but HexDigest comes last, because reading the digest finalises the handle.
 */
#include <gcrypt.h>

#include <cstdio>
#include <stdexcept>

#include "GcryptLibrary.h"
#include "Sha256.h"

namespace vexor {

struct Sha256::State {
  gcry_md_hd_t handle = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Before gcry_md_open, as libgcrypt must be initialised first.
  EnsureGcryptReady();
  if (const gcry_error_t error = gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0)) {
    throw std::runtime_error(std::string("SHA-256 unavailable: ") + gcry_strerror(error));
  }
}

Sha256::~Sha256() {
  gcry_md_close(state_->handle);
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  gcry_md_write(state_->handle, bytes.data(), bytes.size());
}

std::string Sha256::HexDigest() {
  const unsigned char* digest = gcry_md_read(state_->handle, GCRY_MD_SHA256);
  std::string hex;
  for (unsigned i = 0; i < gcry_md_get_algo_dlen(GCRY_MD_SHA256); ++i) {
    // Two digits and the terminating zero; %02x keeps 0x0A as "0a".
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(digest[i]));
    hex += digits;
  }
  return hex;
}

}  // namespace vexor
