// Record ids: time-ordered (version 7) UUIDs, the id that tells one record from every other,
// whichever station wrote it. The first 48 bits are the moment in milliseconds, the rest random:
// a fleet's database keeps every record under its id, and ids that grow with time are added at
// the end of its index instead of all over it, so loading stays fast as it grows to millions.
#pragma once

#include <array>
#include <chrono>
#include <string>

namespace vexor {

// "0193d2a4-7c1e-7d2e-883f-0016d3cca427": `now` in Unix milliseconds, then 74 random bits, with
// the version and variant bits set. Empty when the system gives no random bytes.
std::string TimeOrderedUuid(std::chrono::system_clock::time_point now);

// The text form of 16 bytes, the version (4 bits) and variant bits set as RFC 9562 has them.
std::string UuidText(std::array<unsigned char, 16> bytes, int version);

}  // namespace vexor
