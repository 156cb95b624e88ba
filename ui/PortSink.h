// The byte sink the window's line handler writes to. The handler is made at start-up, long before
// the operator chooses a port, so it writes here and this forwards to the port once there is one.
#pragma once

#include <span>

#include "ByteSink.h"

namespace vexor {

class PortSink : public ByteSink {
 public:
  // target is not owned and must outlive its use here; nullptr drops every message.
  void SetTarget(ByteSink* target) { target_ = target; }
  ByteSink* Target() const { return target_; }

  void Write(std::span<const std::uint8_t> bytes) override {
    // Before a port is chosen there is no device to hear the message.
    if (target_ != nullptr) target_->Write(bytes);
  }

 private:
  ByteSink* target_ = nullptr;
};

}  // namespace vexor
