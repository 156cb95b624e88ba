/*
 * Keeps recent lateness in a ring and derives the spin margin from it, capped at the limit.
 */
#include "WakeUpLateness.h"

#include <algorithm>

namespace vexor::sim {

void WakeUpLateness::Note(Duration late) {
  recent_[seen_ % kWindow] = std::max(late, Duration::zero());
  ++seen_;
  if (seen_ < kSettled) return;
  const std::size_t count = std::min(seen_, kWindow);
  std::array<Duration, kWindow> sorted = recent_;
  // Index 14 of 16 samples, or 57 of 64; nth_element reorders, hence the copy.
  const auto p90 = sorted.begin() + static_cast<std::ptrdiff_t>(count * 9 / 10);
  std::nth_element(sorted.begin(), p90, sorted.begin() + static_cast<std::ptrdiff_t>(count));
  margin_ = std::min(limit_, *p90 + kSlack);
}

}  // namespace vexor::sim
