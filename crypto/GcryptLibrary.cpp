#include "GcryptLibrary.h"

#include <gcrypt.h>

#include <stdexcept>

namespace vexor {

void EnsureGcryptReady() {
  // A function-local static: C++ runs the set-up exactly once, whichever thread comes first.
  static const bool ready = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) {
      throw std::runtime_error(std::string("libgcrypt ") + gcry_check_version(nullptr) +
                               " is older than " + GCRYPT_VERSION + ", which vexor was built with");
    }
    // No secure memory pool: the only secret is an Ed25519 signing key, held while one signature
    // is made, and a pool would need privileges (mlock) an ordinary user's tool does not have.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

}  // namespace vexor
