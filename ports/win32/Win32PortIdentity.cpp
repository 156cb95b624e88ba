// A port's device identity on Windows: the device instance id the device manager gave it and
// the USB serial number. A port's path is no file, so there is no node to look at.
#include "PortIdentity.h"

namespace vexor::serial {

std::string DeviceIdentity(const PortInfo& port) {
  return port.deviceId + '\n' + port.serialNumber;
}

}  // namespace vexor::serial
