// The system's serial ports on Linux, as sysfs shows them: every /sys/class/tty entry backed
// by a device, in the directory's own order, less the 8250 placeholders with no UART behind
// them, with what the USB descriptors say about the device behind each and the adapter's latency
// timer where its driver keeps one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PortDiscovery.h"

namespace vexor::serial {

// Whether an 8250-family port is a placeholder with no UART behind it (the kernel makes a fixed
// number of ttyS nodes whether or not the hardware exists). ttyDir is the port's entry under
// /sys/class/tty, devicePath its node under /dev.
using PlaceholderCheck =
    std::function<bool(const std::string& ttyDir, const std::string& devicePath)>;
bool IsUartPlaceholder(const std::string& ttyDir, const std::string& devicePath);

// The sysfs list, with a root other than /sys/class/tty and a stand-in for the placeholder
// check (which needs the device node) for tests. EnumerateSystemPorts() is this with the
// defaults.
std::vector<PortInfo> EnumerateSysfsPorts(
    const std::string& ttyClassDir = "/sys/class/tty",
    const PlaceholderCheck& isPlaceholder = IsUartPlaceholder);

// AdapterLatencyMs (AdapterLatency.h) with a root other than /sys/class/tty, for tests. The port
// is known by its node's name after resolving links (/dev/serial/by-id/... is ttyUSB0).
std::optional<int> AdapterLatencyMs(const std::string& devicePath, const std::string& ttyClassDir);

}  // namespace vexor::serial
