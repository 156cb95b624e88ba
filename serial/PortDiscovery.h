// The list of serial ports the operator can choose from.
//
// The system's list is the entries of /sys/class/tty that have a `device` link, in the
// directory's own order, less the 8250 placeholders with no UART behind them. The environment
// variable VEXOR_PORTS (colon-separated device paths) replaces it: that is how pseudo-terminals,
// socat links and tests reach the program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::serial {

struct PortInfo {
  std::string name;        // short name: ttyUSB0, ttyACM0, ttyS0; or a path from VEXOR_PORTS
  std::string devicePath;  // DevicePathOf(name)
  // What sysfs knows of a USB port; empty otherwise.
  std::string product;
  std::string manufacturer;
  std::string vendorId;   // 4 hex digits
  std::string productId;  // 4 hex digits
  std::string serialNumber;
};

// "/dev/" + name, or the name itself when it begins with '/'.
std::string DevicePathOf(const std::string& name);

// The system's ports in enumeration order, or VEXOR_PORTS when it is set (even when empty: then
// there are no ports).
std::vector<PortInfo> EnumeratePorts();

// The ports named by a VEXOR_PORTS value: colon-separated device paths, each its own name;
// empty entries skipped.
std::vector<PortInfo> PortsFromList(std::string_view colonSeparated);

// Whether an 8250-family port is a placeholder with no UART behind it (the kernel makes a fixed
// number of ttyS nodes whether or not the hardware exists). ttyDir is the port's entry under
// /sys/class/tty, devicePath its node under /dev.
using PlaceholderCheck =
    std::function<bool(const std::string& ttyDir, const std::string& devicePath)>;
bool IsUartPlaceholder(const std::string& ttyDir, const std::string& devicePath);

// The sysfs part on its own, with a root other than /sys/class/tty and a stand-in for the
// placeholder check (which needs the device node) for tests.
std::vector<PortInfo> EnumerateSysfsPorts(
    const std::string& ttyClassDir = "/sys/class/tty",
    const PlaceholderCheck& isPlaceholder = IsUartPlaceholder);

// True when the port can be opened right now: read-write, no controlling terminal, and not held
// by any program (this one included): the probe takes the same exclusive flock as a real open.
bool ProbePort(const std::string& devicePath);

// Where a new name goes: past every item that is byte-wise less than it and not longer than it.
std::size_t InsertionIndex(const std::vector<std::string>& items, const std::string& name);

struct PortList {
  std::size_t count = 0;  // every port of the source, openable or not: the log's count line
  std::vector<std::string> items;  // the names that passed the probe, in insertion order
};

// Builds the list from `ports` (in their order), probing each with `probe`.
PortList BuildPortList(const std::vector<PortInfo>& ports,
                       const std::function<bool(const std::string& devicePath)>& probe = ProbePort);

}  // namespace vexor::serial
