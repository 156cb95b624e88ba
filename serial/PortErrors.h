// The one place where a system error code becomes the words a person reads about a port. The
// window, the flasher and the port doctor all word a failure of the same kind the same way.
#pragma once

#include <string>

#include "PortError.h"

namespace vexor::serial {

// Why an open failed, led by its kind:
//   busy: held by another program
//   permission: Permission denied (add the user to the 'dialout' group: sudo usermod ...)
//   gone: No such file or directory (no such device: unplugged, or a wrong name)
//   not a serial port (Inappropriate ioctl for device)
// and the system's text alone for any other failure. The port doctor puts what it found (the
// holders, the device's group) in place of the general remark.
std::string OpenReason(int code);

// "cannot open PATH: " + OpenReason(code).
PortError OpenFailure(const std::string& devicePath, int code);

// Why a port was lost: "device hung up" for code 0 (the device went away without an error code:
// a hang-up or end of file), "the device took no data (...)" for a write that timed out, and
// the system's text otherwise.
std::string LossReason(int code);

// "port PATH lost: " + LossReason(code).
PortError LossOf(const std::string& devicePath, int code);

}  // namespace vexor::serial
