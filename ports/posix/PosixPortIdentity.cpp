// A port's device identity on Linux: the sysfs device and USB serial number, the node's device
// number and inode, and the inode of the name (a link in a watched folder) itself.
#include <sys/stat.h>

#include "PortIdentity.h"

namespace vexor::serial {

std::string DeviceIdentity(const PortInfo& port) {
  std::string identity = port.deviceId + '\n' + port.serialNumber;
  struct stat name {};
  if (::lstat(port.devicePath.c_str(), &name) == 0) identity += '\n' + std::to_string(name.st_ino);
  struct stat node {};
  if (::stat(port.devicePath.c_str(), &node) == 0) {
    identity += '\n' + std::to_string(node.st_rdev) + ':' + std::to_string(node.st_ino);
  }
  return identity;
}

}  // namespace vexor::serial
