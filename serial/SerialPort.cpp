// The open port's platform-neutral rules: how failures become one report, and when writes stop.
#include "SerialPort.h"

#include <cerrno>

#include "PortBackend.h"
#include "PortErrors.h"

namespace vexor::serial {

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& devicePath, PortError* error) {
  int errnum = 0;
  UniqueFd fd = backend::OpenPort(devicePath, &errnum);
  if (!fd.valid()) {
    if (error) *error = OpenFailure(devicePath, errnum);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(new SerialPort(devicePath, std::move(fd)));
}

SerialPort::SerialPort(std::string devicePath, UniqueFd fd)
    : devicePath_(std::move(devicePath)),
      fd_(std::move(fd)),
      canceller_(backend::OpenWriteCanceller()) {}

SerialPort::~SerialPort() = default;

void SerialPort::Write(std::span<const std::uint8_t> bytes) {
  // After a loss the descriptor is as good as dead; writing on would only repeat the error.
  if (lost_.load() || cancelled_.load()) return;
  const int errnum = backend::WriteAll(fd_.get(), bytes, writeStall_, canceller_.get());
  if (errnum != 0 && !(errnum == ECANCELED && cancelled_.load())) {
    ReportLoss(LossOf(devicePath_, errnum));
  }
}

void SerialPort::CancelWrites() {
  cancelled_.store(true);
  if (canceller_.valid()) backend::SignalWriteCanceller(canceller_.get());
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
