// Texts the flasher prints: the progress line, times and rates, and port names.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "PrintableText.h"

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

// A port as people know it: "COM7" for the path "\\.\COM7" the system opens, any other path as
// it is; control characters escaped (PrintableText.h).
std::string PortDisplayName(std::string_view path);

// The status line's tally, short enough to leave room for the ports' progress at 40 columns:
// "OK 5  FAIL 1  running 2", in the outcome lines' words.
std::string TallyText(int updated, int failed, int running);

// A port on the status line, where every column counts: its display name's last part
// ("ttyUSB0" for "/dev/ttyUSB0").
std::string PortShortName(std::string_view path);

}  // namespace vexor::flash
