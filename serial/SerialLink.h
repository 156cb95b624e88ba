// The real link of a session: the serial port and its receiver thread (SerialPort with
// TMyThread), behind the session's PortLink.
#pragma once

#include <memory>
#include <string>

#include "PortLink.h"

namespace vexor {

// Opens the port and sets it up for the device (see SerialPort::Open); nullptr with *error
// filled when it cannot be opened. A PortOpener.
std::unique_ptr<PortLink> OpenSerialLink(const std::string& devicePath, serial::PortError* error);

}  // namespace vexor
