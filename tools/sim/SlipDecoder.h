// Undoes the host's byte stuffing, one received byte at a time:
//   DB DC -> C0, DB DD -> DB, C0 ends the frame, any other byte after DB is a protocol error.
// No end byte precedes a frame, so a lone C0 is an empty frame, not a separator to skip.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexor::sim {

class SlipDecoder {
 public:
  enum class Step {
    More,       // the byte was taken; the frame goes on
    FrameEnd,   // the byte was the end byte: Frame() holds the whole frame
    BadEscape,  // the byte followed DB and is neither DC nor DD: the stream is broken
  };

  // Takes the next byte. After FrameEnd the next byte starts a new frame. After BadEscape the
  // decoder stays broken (every later byte answers BadEscape) until Reset.
  Step Push(std::uint8_t byte);

  // The frame just ended (after FrameEnd), or the bytes decoded so far of the frame under way.
  std::span<const std::uint8_t> Frame() const { return frame_; }

  void Reset();

 private:
  std::vector<std::uint8_t> frame_;
  bool escaped_ = false;
  bool ended_ = false;
  bool broken_ = false;
};

}  // namespace vexor::sim
