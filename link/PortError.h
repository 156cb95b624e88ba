// How a port failure is told: the system's code for code that decides, and one line for people.
// Made by the serial link (PortErrors.h words it), carried by the session to its owner.
#pragma once

#include <string>

namespace vexor::serial {

struct PortError {
  int code = 0;         // the system's code (see SystemErrors.h); 0 for a hang-up
  std::string message;  // one line for people: names the port and the system's reason,
                        // e.g. "cannot open /dev/ttyUSB0: Permission denied (...dialout...)"
};

}  // namespace vexor::serial
