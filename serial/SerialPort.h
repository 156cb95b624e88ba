// The open serial port: set up for the device (115200 8N1, raw, no flow control, DTR and RTS
// low), held exclusively, and written to as the update's byte sink.
//
// The platform code sits behind PortBackend, one file per platform (PosixPort.cpp here).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "ByteSink.h"

namespace vexor::serial {

struct PortError {
  int code = 0;          // errno (or the platform's own code)
  std::string message;   // one line for people: names the port and the system's reason,
                         // e.g. "cannot open /dev/ttyUSB0: Permission denied (...dialout...)"
};

class SerialPort : public ByteSink {
 public:
  // Opens and sets up the port; nullptr and *error filled when it cannot be opened.
  static std::unique_ptr<SerialPort> Open(const std::string& devicePath, PortError* error);
  ~SerialPort() override;  // closes the port and releases the lock

  // Writes every byte before returning (one message per call). A failure is reported once
  // through the loss handler and later writes do nothing.
  void Write(std::span<const std::uint8_t> bytes) override;

  // Called once, from whichever thread saw it, when the port is lost (hang-up, read or write
  // error). The receiver reports read-side losses through the same handler.
  void SetLossHandler(std::function<void(const PortError&)> handler);

  const std::string& DevicePath() const { return devicePath_; }
  int NativeHandle() const { return fd_; }  // the receiver reads from it

 private:
  SerialPort(std::string devicePath, int fd);
  std::string devicePath_;
  int fd_ = -1;
  std::function<void(const PortError&)> onLoss_;
  bool lost_ = false;
};

}  // namespace vexor::serial
