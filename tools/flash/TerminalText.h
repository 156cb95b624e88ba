// Texts the flasher prints: the progress line and device lines made safe for a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexor::flash {

// "PP%  DONE of TOTAL bytes  RATE  M:SS left": the gauge's percentage as the window draws it
// (a whole number, rounded down), the bytes of the region, the throughput since the bar
// (re)started and the time left at that rate. Rate and time read "--" until something moved.
std::string FormatProgress(std::int64_t done, std::int64_t total,
                           std::chrono::milliseconds elapsed);

// "512 B/s", "10.9 KiB/s", "1.2 MiB/s".
std::string FormatRate(double bytesPerSecond);

// "0:07", "12:34", "1:02:03"; seconds rounded up.
std::string FormatDuration(double seconds);

// A device line (or any Windows-1251 text) for people: decoded to UTF-8, and every control
// character written as \xNN, so line noise can neither move the cursor, recolour the terminal
// nor put control characters into a log file.
std::string PrintableText(std::string_view cp1251);

}  // namespace vexor::flash
