// TGauge's arithmetic, shared by the Qt and the Win32 gauge so both draw the same thing: progress
// kept within [minimum, maximum], the whole percentage done ("%d%%", truncated), the bar's filled
// width and the pie's clockwise sweep from 12 o'clock. 64-bit arithmetic throughout, as totals
// can come near 2^31. No toolkit here.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vexor::gauge {

// Pie angles in sixteenths of a degree; a whole turn is 5760.
inline constexpr std::int64_t kFullTurn = 360 * 16;

// With the maximum at or below the minimum the range is empty: progress rests on the minimum.
constexpr std::int32_t ClampProgress(std::int32_t progress, std::int32_t minimum,
                                     std::int32_t maximum) {
  return std::clamp(progress, minimum, std::max(minimum, maximum));
}

constexpr int PercentDone(std::int32_t progress, std::int32_t minimum, std::int32_t maximum) {
  const std::int64_t span = std::int64_t{maximum} - minimum;
  if (span <= 0) return 0;
  return static_cast<int>((std::int64_t{progress} - minimum) * 100 / span);
}

// How many of `width` pixels the bar fills, from the left.
constexpr int FilledWidth(std::int32_t progress, std::int32_t minimum, std::int32_t maximum,
                          int width) {
  const std::int64_t span = std::int64_t{maximum} - minimum;
  if (span <= 0) return 0;
  return static_cast<int>((std::int64_t{progress} - minimum) * width / span);
}

// The pie's filled sweep, clockwise from 12 o'clock, in sixteenths of a degree (0..kFullTurn).
constexpr std::int64_t PieSweep(std::int32_t progress, std::int32_t minimum, std::int32_t maximum) {
  const std::int64_t span = std::int64_t{maximum} - minimum;
  if (span <= 0) return 0;
  return (std::int64_t{progress} - minimum) * kFullTurn / span;
}

}  // namespace vexor::gauge
