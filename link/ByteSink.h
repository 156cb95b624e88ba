// Where the host's messages go: one Write call per message, never split by the caller.
#pragma once

#include <cstdint>
#include <span>

namespace vexor {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes the whole message. The handler does not look at the outcome; a port that fails
  // reports the failure itself.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace vexor
