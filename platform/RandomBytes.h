// Random bytes from the operating system's own generator, for ids that must never repeat.
#pragma once

#include <cstddef>

namespace vexor {

// Fills `size` bytes from the system's cryptographic generator (POSIX: getrandom; Windows:
// BCryptGenRandom). False only when the system refuses, which it does not once booted.
bool FillRandomBytes(unsigned char* bytes, std::size_t size);

}  // namespace vexor
