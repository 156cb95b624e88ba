// Random (version 4) UUIDs: the id that tells one record from every other, whichever station
// wrote it.
#pragma once

#include <array>
#include <string>

namespace vexor {

// "1b4e28ba-2fa1-4d2e-883f-0016d3cca427": 122 random bits with the version and variant bits
// set. Empty when the system gives no random bytes.
std::string RandomUuid();

// The text form of 16 bytes, the version and variant bits set as a version 4 UUID needs.
std::string UuidText(std::array<unsigned char, 16> bytes);

}  // namespace vexor
