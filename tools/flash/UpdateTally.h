// What one update did, counted from the line handler's results: the block requests, the bytes
// of the region served (each once), the identity record's time stamp. The end-of-update line,
// the coverage check and the record are made from it.
//
// Used on one port's strand only (one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "LineHandler.h"
#include "ServedRegion.h"

namespace vexor::flash {

class UpdateTally {
 public:
  // total: the region's size T; payload: its first T - L - 8 bytes, the firmware itself.
  UpdateTally(std::int64_t total, std::int64_t payload) : total_(total), payload_(payload) {}

  // One handled line; `imageTotal` is T as the handler read it for this request. delivered:
  // the frame it sent (if any) went out whole; one cut short serves nothing.
  void Count(const LineResult& result, std::int32_t imageTotal, bool delivered = true);

  std::int64_t Total() const { return total_; }
  std::int64_t Requests() const { return requests_; }
  std::int64_t BytesServed() const { return served_.Distinct(); }
  bool PayloadComplete() const { return served_.Covers(payload_); }
  const std::optional<LocalDateTime>& IdentityTime() const { return identityTime_; }

  // "20000 of the region's 20000 bytes served; the firmware whole" or, when a stretch of the
  // payload never went out, "... the firmware NOT whole (19956 bytes): the first never served
  // are bytes 1024 to 19955".
  std::string CoverageText() const;

 private:
  std::int64_t total_;
  std::int64_t payload_;
  std::int64_t requests_ = 0;
  ServedRegion served_;
  std::optional<LocalDateTime> identityTime_;
};

}  // namespace vexor::flash
