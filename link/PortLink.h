// The open port as an update session uses it: the sink its messages go to, and the receiver
// that turns the device's bytes into lines. The session knows the port through this interface
// only; OpenSerialLink (SerialLink.h) gives the real one, the benchmarks and the test hosts wrap
// it or play their own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ByteSink.h"
#include "PortError.h"

namespace vexor {

class PortLink : public ByteSink {
 public:
  using LineCallback = std::function<void(std::string line)>;  // on the receiver's thread
  // Once in all, from whichever thread saw the loss (the receiver's, or the writer's inside
  // Write).
  using LossCallback = std::function<void(const serial::PortError& error)>;

  // The port is closed on destruction, after the receiver has stopped.
  ~PortLink() override = default;

  // Starts the receiver: onLine for each complete device line, onLoss once if the port is lost.
  virtual void StartReceiving(LineCallback onLine, LossCallback onLoss) = 0;
  // Stops the receiver and waits for it: no callback runs after this returns. Safe to repeat.
  virtual void StopReceiving() = 0;
  // Any thread: a write waiting for the device to take bytes gives up now, and later writes
  // send nothing; not reported as a loss. For a program ending on purpose (Ctrl-C).
  virtual void CancelWrites() = 0;
};

// Opens the port and sets it up for the device (see SerialPort::Open); nullptr with *error
// filled when it cannot be opened.
using PortOpener = std::function<std::unique_ptr<PortLink>(const std::string& devicePath,
                                                           serial::PortError* error)>;

}  // namespace vexor
