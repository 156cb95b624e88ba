#include "Win32DeviceLineLink.h"

#include <atomic>

namespace vexor::win32 {
namespace {

class DeviceLineLink : public PortLink {
 public:
  DeviceLineLink(HWND window, std::unique_ptr<PortLink> inner)
      : window_(window), inner_(std::move(inner)) {}
  ~DeviceLineLink() override { StopReceiving(); }

  void Write(std::span<const std::uint8_t> bytes) override { inner_->Write(bytes); }

  void StartReceiving(LineCallback, LossCallback onLoss) override {
    stopping_ = false;
    inner_->StartReceiving([this](std::string line) { PostLine(std::move(line)); },
                           std::move(onLoss));
  }

  void StopReceiving() override {
    // A receiver waiting for room in the window's queue gives up first, then is joined.
    stopping_ = true;
    inner_->StopReceiving();
  }

  void CancelWrites() override { inner_->CancelWrites(); }

 private:
  // On the receiver's thread.
  void PostLine(std::string line) {
    auto heap = std::make_unique<std::string>(std::move(line));
    for (;;) {
      if (::PostMessageW(window_, WM_DEVICE_LINE, 0, reinterpret_cast<LPARAM>(heap.get()))) {
        heap.release();  // the window's handler owns it now
        return;
      }
      // A full queue (10,000 messages) means the window is behind: the receiver waits for it
      // rather than lose a line, and the port's own buffer holds what arrives meanwhile. A
      // window that is gone takes no more lines.
      if (::GetLastError() != ERROR_NOT_ENOUGH_QUOTA || stopping_) return;
      ::Sleep(10);
    }
  }

  HWND window_;
  std::unique_ptr<PortLink> inner_;
  std::atomic<bool> stopping_{false};
};

}  // namespace

std::unique_ptr<PortLink> PostLinesTo(HWND window, std::unique_ptr<PortLink> inner) {
  if (!inner) return nullptr;
  return std::make_unique<DeviceLineLink>(window, std::move(inner));
}

std::unique_ptr<std::string> TakeDeviceLine(LPARAM lParam) {
  return std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam));
}

}  // namespace vexor::win32
