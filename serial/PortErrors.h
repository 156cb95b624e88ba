// The one place where a system error number becomes the line a person reads about a port.
#pragma once

#include <string>

#include "SerialPort.h"

namespace vexor::serial {

// "cannot open PATH: REASON". Permission errors carry the hint about the 'dialout' group; a
// port held by another program (the lock, or the kernel's exclusive mode) reads "port is busy
// (held by another program)"; anything that is not a terminal reads "not a serial port (...)".
PortError OpenFailure(const std::string& devicePath, int errnum);

// "port PATH lost: REASON", REASON being "device hung up" for errnum 0 (the device went away
// without an error number: a hang-up or end of file) and the system's text otherwise.
PortError LossOf(const std::string& devicePath, int errnum);

}  // namespace vexor::serial
