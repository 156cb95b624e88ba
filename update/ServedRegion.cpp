/*
 * Keeps the served bytes as merged, disjoint spans ordered by start, so a repeated block adds
 * nothing to the count and gaps show up in one forward walk.
 */
#include "ServedRegion.h"

#include <algorithm>

namespace vexor {

void ServedRegion::Add(std::int64_t offset, std::int64_t count, std::int64_t total) {
  std::int64_t begin = std::max<std::int64_t>(offset, 0);
  std::int64_t end = std::min(offset + std::max<std::int64_t>(count, 0), total);
  if (begin >= end) return;
  // Swallow every span that overlaps or touches [begin, end), so spans stay disjoint.
  auto at = spans_.upper_bound(begin);
  // Only the span before can start at or below begin and still reach it. With [0,10) and [20,30)
  // held, adding [10,20) swallows both and leaves [0,30).
  if (at != spans_.begin() && std::prev(at)->second >= begin) --at;
  while (at != spans_.end() && at->first <= end) {
    begin = std::min(begin, at->first);
    end = std::max(end, at->second);
    distinct_ -= at->second - at->first;
    at = spans_.erase(at);
  }
  spans_.emplace(begin, end);
  distinct_ += end - begin;
}

std::optional<ServedRegion::Span> ServedRegion::FirstGap(std::int64_t end) const {
  std::int64_t from = 0;
  for (const auto& [spanBegin, spanEnd] : spans_) {
    if (from >= end) break;
    // Cut at end: with [0,10) and [20,30) held, an end of 15 gives [10,15).
    if (spanBegin > from) return Span{from, std::min(spanBegin, end)};
    from = std::max(from, spanEnd);
  }
  if (from < end) return Span{from, end};
  return std::nullopt;
}

}  // namespace vexor
