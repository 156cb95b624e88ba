// Which ports the operator is offered: the source of names, the probe and the list's order.
#include "PortDiscovery.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "PortPattern.h"
#include "Transport.h"

namespace vexor::serial {
namespace {

// The listed port that devicePath leads to through links (as /dev/serial/by-id/... does), if any.
const PortInfo* LinkedPort(const std::string& devicePath, const std::vector<PortInfo>& ports) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(devicePath, ec);
  if (ec) return nullptr;
  for (const PortInfo& port : ports) {
    const std::filesystem::path listed = std::filesystem::canonical(port.devicePath, ec);
    if (!ec && listed == target) return &port;
  }
  return nullptr;
}

// A port known only by the path it was named with.
PortInfo PortNamed(std::string name) {
  PortInfo port;
  port.name = std::move(name);
  port.devicePath = DevicePathOf(port.name);
  return port;
}

}  // namespace

std::vector<PortInfo> PortsFromList(std::string_view list) {
  std::vector<PortInfo> ports;
  for (const std::string& entry : EntriesOfList(list)) {
    if (!IsPortPattern(entry)) {
      ports.push_back(PortNamed(entry));
      continue;
    }
    // A path two patterns match is one port.
    for (std::string& path : MatchPortPattern(entry)) {
      const bool listed = std::any_of(ports.begin(), ports.end(),
                                      [&](const PortInfo& port) { return port.name == path; });
      if (!listed) ports.push_back(PortNamed(std::move(path)));
    }
  }
  return ports;
}

std::vector<std::string> EntriesOfList(std::string_view list) {
  std::vector<std::string> entries;
  while (true) {
    const auto separator = list.find(kPortListSeparator);
    const std::string_view entry = list.substr(0, separator);
    if (!entry.empty()) entries.emplace_back(entry);
    if (separator == std::string_view::npos) break;
    list.remove_prefix(separator + 1);
  }
  return entries;
}

PortEntries EnumeratePortEntries() {
  // Pseudo-terminals, socat links and tests are not in the system's list; this is how they are
  // offered.
  if (const char* list = std::getenv("VEXOR_PORTS")) {
    std::vector<PortInfo> ports = PortsFromList(list);
    const std::size_t entries = ports.size();
    return {std::move(ports), entries};
  }
  return EnumerateSystemPortEntries();
}

std::vector<PortInfo> EnumeratePorts() {
  return EnumeratePortEntries().ports;
}

std::vector<PortInfo> EnumerateSystemPorts() {
  return EnumerateSystemPortEntries().ports;
}

PortInfo LookUpPort(const std::string& devicePath) {
  return LookUpPort(devicePath, EnumerateSystemPorts());
}

PortInfo LookUpPort(const std::string& devicePath, const std::vector<PortInfo>& ports) {
  for (const PortInfo& port : ports) {
    if (port.devicePath == devicePath) return port;
  }
  if (const PortInfo* linked = LinkedPort(devicePath, ports)) {
    PortInfo found = *linked;
    found.devicePath = devicePath;  // messages name the port as the user did
    return found;
  }
  PortInfo unlisted;
  unlisted.name = devicePath;
  unlisted.devicePath = devicePath;
  return unlisted;
}

bool IsUsbPort(const PortInfo& port) {
  if (!port.vendorId.empty()) return true;
  for (const char* usbName : {"ttyUSB", "ttyACM"}) {
    if (port.name.rfind(usbName, 0) == 0) return true;
  }
  return false;
}

bool ProbePort(const std::string& devicePath) {
  return ProbeTransport(devicePath) == 0;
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
  return BuildPortList(PortEntries{ports, ports.size()}, probe);
}

PortList BuildPortList(const PortEntries& source,
                       const std::function<bool(const std::string& devicePath)>& probe) {
  PortList list;
  list.count = source.entries;
  for (const PortInfo& port : source.ports) {
    if (!probe(port.devicePath)) continue;
    const auto at = InsertionIndex(list.items, port.name);
    list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(at), port.name);
  }
  return list;
}

}  // namespace vexor::serial
