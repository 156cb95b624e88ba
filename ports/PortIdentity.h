// What tells one device from another behind the same port name. A line station compares it at
// each scan: a device unplugged and another plugged in between two scans may come back on the
// same name, and even lead to the same terminal number, and must still count as new. The
// system's part sits in PosixPortIdentity.cpp and Win32PortIdentity.cpp.
#pragma once

#include <string>

#include "PortDiscovery.h"

namespace vexor::serial {

// The port's device as far as the system tells it apart: the device it knows (deviceId) and
// the USB serial number where there is one; on Linux also the device number and the inode of
// the node and of the name itself (a name made anew is a new inode). Equal texts: the same
// device, as far as can be seen.
std::string DeviceIdentity(const PortInfo& port);

}  // namespace vexor::serial
