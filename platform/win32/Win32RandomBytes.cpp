/*
 * Fills a buffer from the system's random generator, in chunks since size_t can exceed the call's
 * ULONG.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "RandomBytes.h"

namespace vexor {

bool FillRandomBytes(unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(size > 0x10000000 ? 0x10000000 : size);
    if (::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      // The chunks before this one stay written.
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace vexor
