// The real link: the serial port and its receiver thread.
#include "SerialLink.h"

#include "Receiver.h"
#include "SerialPort.h"

namespace vexor {
namespace {

// Owns the port and its receiver together, because TMyThread holds a plain reference to the port.
class SerialLink : public PortLink {
 public:
  explicit SerialLink(std::unique_ptr<serial::SerialPort> port) : port_(std::move(port)) {}
  ~SerialLink() override { StopReceiving(); }

  void Write(std::span<const std::uint8_t> bytes) override { port_->Write(bytes); }

  void StartReceiving(LineCallback onLine, LossCallback onLoss) override {
    // The new receiver starts reading before the assignment destroys the old one, so a running
    // receiver must be stopped before a second start.
    receiver_ = std::make_unique<serial::TMyThread>(*port_, std::move(onLine), std::move(onLoss));
  }

  void StopReceiving() override {
    // The stopped receiver stays owned, so repeated calls, the destructor's included, are
    // harmless.
    if (receiver_) receiver_->Stop();
  }

  void CancelWrites() override { port_->CancelWrites(); }

 private:
  std::unique_ptr<serial::SerialPort> port_;
  std::unique_ptr<serial::TMyThread> receiver_;  // after the port: stopped before it closes
};

}  // namespace

std::unique_ptr<PortLink> OpenSerialLink(const std::string& devicePath, serial::PortError* error) {
  std::unique_ptr<serial::SerialPort> port = serial::SerialPort::Open(devicePath, error);
  // A null return means failure; error is only passed through to Open.
  if (!port) return nullptr;
  return std::make_unique<SerialLink>(std::move(port));
}

}  // namespace vexor
