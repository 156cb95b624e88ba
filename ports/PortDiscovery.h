// The list of serial ports the operator can choose from.
//
// The system's list comes from the platform (on Linux the serial entries of /sys/class/tty, in
// the directory's own order: SysfsPorts.h; on Windows the values of the registry's SERIALCOMM
// key, in the registry's order: Win32Ports.h). The environment variable VEXOR_PORTS (device
// paths or patterns separated by kPortListSeparator) replaces it: that is how pseudo-terminals,
// socat links, boards that are not USB, and tests reach the program. Nothing here keeps state
// between calls: a pattern is matched anew at every call.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::serial {

struct PortInfo {
  std::string name;        // short name: ttyUSB0, ttyACM0, ttyS0, COM3; or a path from VEXOR_PORTS
  std::string devicePath;  // DevicePathOf(name)
  // What the system knows of a USB port; empty otherwise.
  std::string product;
  std::string manufacturer;
  std::string vendorId;   // 4 hex digits
  std::string productId;  // 4 hex digits
  std::string serialNumber;
  // The device behind the port as the system knows it: its sysfs device on Linux, its device
  // instance id on Windows; empty when the system knows none.
  std::string deviceId = {};
  // The adapter's latency timer in milliseconds, where its driver keeps one (AdapterLatency.h).
  std::optional<int> latencyTimerMs = std::nullopt;
  // The port's place in the USB tree, the same whichever name the system hands out: the USB
  // device's sysfs name on Linux (bus-ports, "1-1.2"), the location SetupAPI gives on Windows;
  // empty when unknown or not on USB. A station's slots are bound to it.
  std::string usbPath = {};
};

// Where the system keeps a port of that name: "/dev/" + name, or the name itself when it holds
// a '/' (a path, relative ones to the current folder); on Windows "\\.\" + name, or the name
// itself when it begins with "\\".
std::string DevicePathOf(const std::string& name);

// What separates the paths in VEXOR_PORTS: ':' on POSIX systems, ';' on Windows, where ':'
// belongs to the paths themselves (as it does in PATH on each).
extern const char kPortListSeparator;

// Whether the port is on USB: a USB device above it (its ids known), or a name only USB serial
// drivers give (ttyUSB, ttyACM).
bool IsUsbPort(const PortInfo& port);

// A list of ports as its source gives it: the ports in order, and how many entries the source
// holds, those that name no port included (a SERIALCOMM value whose data is no string).
struct PortEntries {
  std::vector<PortInfo> ports;
  std::size_t entries = 0;
};

// Where a port's path leads now, links followed: the same port's two names lead to one place.
// On Windows a path in the device namespace (\\.\COM7) is its own end: the system resolves
// it, and there is no file to follow. Nothing when the path leads nowhere (a link left behind by
// a device that went, a file that does not exist).
std::optional<std::string> PortTarget(const std::string& devicePath);

// The system's ports in enumeration order, or VEXOR_PORTS when it is set (even when empty: then
// there are no ports).
std::vector<PortInfo> EnumeratePorts();
// The same with the source's count of entries, for the log's count line.
PortEntries EnumeratePortEntries();

// The system's own list, whatever VEXOR_PORTS says; each platform reads it in its own file.
std::vector<PortInfo> EnumerateSystemPorts();
PortEntries EnumerateSystemPortEntries();

// What the system's list knows of the port at devicePath (a link to a listed device counts as
// that device, and keeps the path as given); a port it does not list is just the path, as its
// name and device path.
PortInfo LookUpPort(const std::string& devicePath);
// The same against a list of one's own.
PortInfo LookUpPort(const std::string& devicePath, const std::vector<PortInfo>& ports);

// The ports named by a VEXOR_PORTS value: entries separated by kPortListSeparator, empty ones
// skipped. A plain entry is a device path, its own name, whether or not it exists; a pattern
// (PortPattern.h) stands for the paths that match it now, in byte order, a path matched twice
// listed once.
std::vector<PortInfo> PortsFromList(std::string_view list);

// The entries of a VEXOR_PORTS value as written, empty ones skipped.
std::vector<std::string> EntriesOfList(std::string_view list);

// True when the port can be opened for an update right now: it opens, it is a terminal, and no
// program holds it (this one included). The same probe as the port doctor's (ProbeTransport).
bool ProbePort(const std::string& devicePath);

// Where a new name goes: past every item that is byte-wise less than it and not longer than it.
std::size_t InsertionIndex(const std::vector<std::string>& items, const std::string& name);

struct PortList {
  std::size_t count = 0;  // every entry of the source, openable or not: the log's count line
  std::vector<std::string> items;  // the names that passed the probe, in insertion order
};

// Builds the list from `source` (in its order), probing each port with `probe`; the count is the
// source's count of entries.
PortList BuildPortList(const PortEntries& source,
                       const std::function<bool(const std::string& devicePath)>& probe = ProbePort);
// The same for a list whose every entry is a port.
PortList BuildPortList(const std::vector<PortInfo>& ports,
                       const std::function<bool(const std::string& devicePath)>& probe = ProbePort);

}  // namespace vexor::serial
