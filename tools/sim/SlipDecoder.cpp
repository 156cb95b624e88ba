/*
 * Decodes stuffed bytes into a frame buffer, with flags carrying a pending escape, a finished
 * frame or a broken stream from one Push to the next.
 */
#include "SlipDecoder.h"

#include "Messages.h"

namespace vexor::sim {

SlipDecoder::Step SlipDecoder::Push(std::uint8_t byte) {
  if (broken_) return Step::BadEscape;
  // Clearing waits for the next byte, so Frame() stays readable after FrameEnd.
  if (ended_) {
    frame_.clear();
    ended_ = false;
  }
  if (escaped_) {
    escaped_ = false;
    if (byte == kSlipEscEnd) {
      frame_.push_back(kSlipEnd);
    } else if (byte == kSlipEscEsc) {
      frame_.push_back(kSlipEsc);
    } else {
      broken_ = true;
      return Step::BadEscape;
    }
    return Step::More;
  }
  if (byte == kSlipEnd) {
    ended_ = true;
    return Step::FrameEnd;
  }
  if (byte == kSlipEsc) {
    escaped_ = true;
  } else {
    frame_.push_back(byte);
  }
  return Step::More;
}

void SlipDecoder::Reset() {
  frame_.clear();
  escaped_ = ended_ = broken_ = false;
}

}  // namespace vexor::sim
