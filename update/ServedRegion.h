// Which bytes of the appended region a device was served: each byte counted once, however often
// the device asked for it. A device that skips blocks, or stops asking before the end, ends an
// update without the whole payload; this is how the host finds out.
//
// Not thread-safe: one update's owner feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace vexor {

class ServedRegion {
 public:
  struct Span {
    std::int64_t begin;
    std::int64_t end;  // one past the last byte
  };

  // count bytes from offset were served out of a region of `total` bytes; what lies outside
  // [0, total) is no part of the region and is not counted.
  void Add(std::int64_t offset, std::int64_t count, std::int64_t total);

  // Distinct bytes served.
  std::int64_t Distinct() const { return distinct_; }

  // The first stretch of [0, end) that was never served; none when all of it was.
  std::optional<Span> FirstGap(std::int64_t end) const;

  bool Covers(std::int64_t end) const { return !FirstGap(end); }

 private:
  std::map<std::int64_t, std::int64_t> spans_;  // begin -> end: disjoint, never touching
  std::int64_t distinct_ = 0;
};

}  // namespace vexor
