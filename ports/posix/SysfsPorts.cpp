// The system's serial ports as sysfs shows them: every /sys/class/tty entry backed by a device,
// less the 8250 placeholders, with what the USB descriptors say about the device behind it.
#include "SysfsPorts.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "AdapterLatency.h"
#include "PosixFileText.h"
#include "PosixTransport.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;

// Name of the last component a symlink points at ("serial8250" for .../drivers/serial8250), or
// empty when `link` is not a readable symlink.
std::string LinkTargetName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

// A sysfs attribute's text without the surrounding blanks and the newline sysfs adds.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  const std::optional<std::string> text = ReadFileText(file);
  if (!text) return std::nullopt;
  const char* blanks = " \t\r\n";
  const auto first = text->find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text->substr(first, text->find_last_not_of(blanks) - first + 1);
}

// The driver that owns the port. Since Linux 6.5 a serial port's device sits on the serial-base
// bus (drivers "port" and "ctrl") under the device of the UART driver proper, so the serial-base
// levels are skipped to reach "serial8250" on new kernels as well as old ones.
std::string UartDriverOf(fs::path deviceDir) {
  for (int level = 0; level < 4 && LinkTargetName(deviceDir / "subsystem") == "serial-base";
       ++level) {
    deviceDir = deviceDir.parent_path();
  }
  return LinkTargetName(deviceDir / "driver");
}

// Fills the USB facts from the first ancestor of the port's device that is a USB device (the one
// carrying idVendor and idProduct). Ports that are not on USB keep them empty.
void ReadUsbFacts(const fs::path& deviceLink, PortInfo& port) {
  std::error_code ec;
  fs::path dir = fs::canonical(deviceLink, ec);
  if (ec) return;
  for (; !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
      port.vendorId = ReadAttribute(dir / "idVendor").value_or("");
      port.productId = ReadAttribute(dir / "idProduct").value_or("");
      port.product = ReadAttribute(dir / "product").value_or("");
      port.manufacturer = ReadAttribute(dir / "manufacturer").value_or("");
      port.serialNumber = ReadAttribute(dir / "serial").value_or("");
      // The USB device's own name is its place: bus number, then the hub ports down to it.
      port.usbPath = dir.filename().string();
      return;
    }
    if (dir == dir.root_path()) return;
  }
}

// A latency timer as the driver shows it: whole milliseconds ("16\n"); nothing when there is no
// such attribute or it holds anything else.
std::optional<int> ReadLatencyTimer(const fs::path& file) {
  const std::optional<std::string> text = ReadAttribute(file);
  if (!text || text->empty() || text->size() > 3 ||
      text->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(*text);
}

// The driver keeps the timer beside the port's device (the usb-serial port's own directory).
fs::path LatencyTimerFile(const fs::path& ttyEntry) {
  return ttyEntry / "device" / "latency_timer";
}

// The node's own name, through any link to it (/dev/serial/by-id/... is ttyUSB0); nothing when
// the path leads nowhere.
std::optional<std::string> NodeNameOf(const std::string& devicePath) {
  std::error_code ec;
  const fs::path node = fs::canonical(devicePath, ec);
  if (ec) return std::nullopt;
  return node.filename().string();
}

}  // namespace

bool IsUartPlaceholder(const std::string& ttyDir, const std::string& devicePath) {
  // The driver's own answer first; a port this user may not open (no 'dialout' group, or held
  // exclusively by someone else) still shows its type in sysfs, which anyone may read.
  // Not the probe: the check wants the driver's answer even for a port someone else holds.
  if (const UniqueFd fd = OpenDeviceNode(devicePath); fd.valid()) {
    serial_struct info{};
    if (::ioctl(fd.get(), TIOCGSERIAL, &info) == 0) return info.type == PORT_UNKNOWN;
  }
  return ReadAttribute(fs::path(ttyDir) / "type") == std::to_string(PORT_UNKNOWN);
}

std::vector<PortInfo> EnumerateSysfsPorts(const std::string& ttyClassDir,
                                          const PlaceholderCheck& isPlaceholder) {
  std::vector<PortInfo> ports;
  std::error_code ec;
  // The directory's own order on purpose: the list's insertion rule depends on it.
  for (fs::directory_iterator it(ttyClassDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path deviceLink = entry / "device";
    std::error_code linkEc;
    if (!fs::is_symlink(fs::symlink_status(deviceLink, linkEc))) continue;  // virtual terminals

    PortInfo port;
    port.name = entry.filename().string();
    port.devicePath = DevicePathOf(port.name);
    const fs::path deviceDir = fs::canonical(deviceLink, linkEc);
    if (!linkEc) port.deviceId = deviceDir.string();
    if (!linkEc && UartDriverOf(deviceDir) == "serial8250" &&
        isPlaceholder(entry.string(), port.devicePath)) {
      continue;
    }
    ReadUsbFacts(deviceLink, port);
    port.latencyTimerMs = ReadLatencyTimer(LatencyTimerFile(entry));
    ports.push_back(std::move(port));
  }
  return ports;
}

const char kPortListSeparator = ':';

std::optional<std::string> PortTarget(const std::string& devicePath) {
  std::error_code ec;
  const fs::path target = fs::canonical(devicePath, ec);
  if (ec) return std::nullopt;
  return target.string();
}

std::string DevicePathOf(const std::string& name) {
  // A name with a '/' in it is a path (./line/r1 and line/r1 relative to the current folder).
  return name.find('/') != std::string::npos ? name : "/dev/" + name;
}

PortEntries EnumerateSystemPortEntries() {
  std::vector<PortInfo> ports = EnumerateSysfsPorts();
  const std::size_t entries = ports.size();  // every entry of sysfs names a port
  return {std::move(ports), entries};
}

std::optional<int> AdapterLatencyMs(const std::string& devicePath, const std::string& ttyClassDir) {
  const std::optional<std::string> node = NodeNameOf(devicePath);
  if (!node) return std::nullopt;
  return ReadLatencyTimer(LatencyTimerFile(fs::path(ttyClassDir) / *node));
}

std::optional<int> AdapterLatencyMs(const std::string& devicePath) {
  return AdapterLatencyMs(devicePath, "/sys/class/tty");
}

std::string LowLatencyAdvice(const std::string& portName) {
  const std::string name =
      NodeNameOf(DevicePathOf(portName)).value_or(fs::path(portName).filename().string());
  return "vexor asks the driver for " + std::to_string(kLowLatencyMs) +
         " ms while it holds the port; where it stays above, as root: echo " +
         std::to_string(kLowLatencyMs) + " > /sys/bus/usb-serial/devices/" + name +
         "/latency_timer";
}

}  // namespace vexor::serial
