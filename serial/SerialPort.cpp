// The open port's platform-neutral rules: how failures become one report, and when writes stop.
#include "SerialPort.h"

#include "PortErrors.h"
#include "SystemErrors.h"

namespace vexor::serial {

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& devicePath, PortError* error) {
  int code = 0;
  std::unique_ptr<Transport> link = OpenTransport(devicePath, &code);
  if (!link) {
    if (error) *error = OpenFailure(devicePath, code);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(new SerialPort(devicePath, std::move(link)));
}

SerialPort::SerialPort(std::string devicePath, std::unique_ptr<Transport> link)
    : devicePath_(std::move(devicePath)), link_(std::move(link)) {}

SerialPort::~SerialPort() = default;

void SerialPort::Write(std::span<const std::uint8_t> bytes) {
  // After a loss the line is as good as dead; writing on would only repeat the error.
  if (lost_.load() || cancelled_.load()) return;
  const int code = link_->WriteAll(bytes, writeStall_);
  // A write this program cancelled on purpose is no lost port.
  if (code != 0 && !(KindOfError(code) == ErrorKind::Cancelled && cancelled_.load())) {
    ReportLoss(LossOf(devicePath_, code));
  }
}

void SerialPort::CancelWrites() {
  cancelled_.store(true);
  link_->CancelWrites();
}

void SerialPort::SetLossHandler(std::function<void(const PortError&)> handler) {
  std::lock_guard lock(handlerMutex_);
  onLoss_ = std::move(handler);
}

bool SerialPort::ReportLoss(const PortError& error) {
  if (lost_.exchange(true)) return false;  // the other thread got there first
  std::function<void(const PortError&)> handler;
  {
    std::lock_guard lock(handlerMutex_);
    handler = onLoss_;
  }
  // Called without the lock, so the handler may set a new handler or ask about the port.
  if (handler) handler(error);
  return true;
}

}  // namespace vexor::serial
