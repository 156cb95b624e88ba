// Checks the identity record the host sends for block 999, byte for byte, from the device's
// side: what the device knows is the image's description text and its own clock.
//
//   0..      the device name (the description before its first blank), no terminator
//   ..57     zero after a name shorter than 58 bytes
//   58..61   packed local date and time, little-endian (year mod 100 | month | day | hour |
//            minute | seconds / 2, in 7/4/5/5/6/5 bits from the top)
//   62..131  zero after a name shorter than 62 bytes; a longer name continues here
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "LocalClock.h"

namespace vexor::sim {

// The text before the description's first blank, cut to the record's 132 bytes; empty when the
// description has no blank.
std::string DeviceNameOf(std::string_view description);

struct UnpackedStamp {
  int yearMod100 = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;  // always even: the halved seconds times two
};
UnpackedStamp UnpackDateTime(std::uint32_t packed);

struct RecordVerdict {
  bool ok = false;
  std::string problem;  // what is wrong, with the byte offset; empty when ok
  LocalDateTime stamp;  // the record's date and time, full year (valid when ok)
};

// A valid record has exactly 132 bytes laid out as above, every stamp field in range (a real
// calendar date), and a stamp within one day of `now` (both local time).
RecordVerdict CheckIdentityRecord(std::span<const std::uint8_t> record, std::string_view name,
                                  const LocalDateTime& now);

// "YYYY-MM-DD HH:MM:SS".
std::string FormatDateTime(const LocalDateTime& when);

}  // namespace vexor::sim
