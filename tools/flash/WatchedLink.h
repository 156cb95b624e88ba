// The port as an update's session uses it: the real link, and whether the last message went out
// whole. A write cut short (the port lost in mid-write, or cancelled by a stop) got part of a
// frame to the device at most: its bytes were not served.
#pragma once

#include <atomic>
#include <memory>
#include <span>

#include "PortLink.h"

namespace vexor::flash {

class WatchedLink : public PortLink {
 public:
  explicit WatchedLink(std::unique_ptr<PortLink> link) : link_(std::move(link)) {}

  void Write(std::span<const std::uint8_t> bytes) override {
    link_->Write(bytes);
    lastWhole_ = !broken_.load();
  }
  void StartReceiving(LineCallback onLine, LossCallback onLoss) override {
    link_->StartReceiving(std::move(onLine),
                          [this, onLoss = std::move(onLoss)](const serial::PortError& error) {
                            broken_.store(true);
                            onLoss(error);
                          });
  }
  void StopReceiving() override { link_->StopReceiving(); }
  void CancelWrites() override {
    broken_.store(true);
    link_->CancelWrites();
  }

  // The writer's thread: whether the last Write got every byte to the port.
  bool LastWriteWhole() const { return lastWhole_; }

 private:
  std::unique_ptr<PortLink> link_;
  std::atomic<bool> broken_{false};  // lost or cancelled: no write goes out whole any more
  bool lastWhole_ = true;
};

}  // namespace vexor::flash
