// Which ports the operator is offered: the source of names, the probe and the list's order.
#include "PortDiscovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace vexor::serial {

std::string DevicePathOf(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name : "/dev/" + name;
}

std::vector<PortInfo> PortsFromList(std::string_view colonSeparated) {
  std::vector<PortInfo> ports;
  while (true) {
    const auto colon = colonSeparated.find(':');
    const std::string_view path = colonSeparated.substr(0, colon);
    if (!path.empty()) {
      PortInfo port;
      port.name = std::string(path);
      port.devicePath = DevicePathOf(port.name);
      ports.push_back(std::move(port));
    }
    if (colon == std::string_view::npos) break;
    colonSeparated.remove_prefix(colon + 1);
  }
  return ports;
}

std::vector<PortInfo> EnumeratePorts() {
  // Pseudo-terminals, socat links and tests have no sysfs entry; this is how they are offered.
  if (const char* list = std::getenv("VEXOR_PORTS")) return PortsFromList(list);
  return EnumerateSysfsPorts();
}

bool ProbePort(const std::string& devicePath) {
  // Non-blocking so that a port waiting for carrier cannot hang the scan. The lock is the same
  // one a real open takes (and keeps), so a port in use here or by another locking program
  // fails; it is released by the close.
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::size_t InsertionIndex(const std::vector<std::string>& items, const std::string& name) {
  // Not a sort: the rule stops at the first longer item, which is how "COM10" can end up
  // before "COM2" depending on the order the names come in. std::string compares bytes as
  // unsigned char, and a proper prefix as less.
  std::size_t index = 0;
  while (index < items.size() && items[index] < name && items[index].size() <= name.size()) {
    ++index;
  }
  return index;
}

PortList BuildPortList(const std::vector<PortInfo>& ports,
                       const std::function<bool(const std::string& devicePath)>& probe) {
  PortList list;
  list.count = ports.size();
  for (const PortInfo& port : ports) {
    if (!probe(port.devicePath)) continue;
    const auto at = InsertionIndex(list.items, port.name);
    list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(at), port.name);
  }
  return list;
}

}  // namespace vexor::serial
