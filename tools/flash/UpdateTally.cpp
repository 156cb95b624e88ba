/*
 * Sorts each handled line's outcome into a request count, served byte ranges and an identity time,
 * from which the coverage sentence is later worded.
 */
#include "UpdateTally.h"

#include <algorithm>

namespace vexor::flash {

void UpdateTally::Count(const LineResult& result, std::int32_t imageTotal, bool delivered) {
  switch (result.outcome) {
    case LineOutcome::BlockSent:
      ++requests_;
      // A frame cut short still counts as a request, but its bytes are not marked served; a later
      // whole send of the block can fill them in.
      if (!delivered) return;
      // The handler's own arithmetic: number x size, 32-bit, from the region's start.
      served_.Add(static_cast<std::int64_t>(result.number) * result.size, result.bytesRead,
                  std::min<std::int64_t>(imageTotal, total_));
      return;
    case LineOutcome::IdentitySent:
      ++requests_;
      if (!delivered) return;
      // The record holds seconds halved (PackDateTime): say the time the device got.
      identityTime_ = result.identityTime;
      // An odd second drops to the even one below it: 31 becomes 30, while 30 stays.
      identityTime_->second -= identityTime_->second % 2;
      return;
    case LineOutcome::ShortRead:
    case LineOutcome::ImageMissing:
    case LineOutcome::ImageChanged:
    case LineOutcome::ImageRefused:
      ++requests_;
      return;
    default:
      return;
  }
}

std::string UpdateTally::CoverageText() const {
  std::string text = std::to_string(BytesServed()) + " of the region's " + std::to_string(total_) +
                     " bytes served; ";
  // Only the payload is checked, so the firmware can be whole while the byte count is still below
  // the region's total.
  const auto gap = served_.FirstGap(payload_);
  if (!gap) return text + "the firmware whole";
  return text + "the firmware NOT whole (" + std::to_string(payload_) +
         " bytes): the first never served are bytes " + std::to_string(gap->begin) + " to " +
         std::to_string(gap->end - 1);
}

}  // namespace vexor::flash
