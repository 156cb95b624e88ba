// The system's serial ports as sysfs shows them: every /sys/class/tty entry backed by a device,
// less the 8250 placeholders, with what the USB descriptors say about the device behind it.
#include "SysfsPorts.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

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
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  const char* blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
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
      return;
    }
    if (dir == dir.root_path()) return;
  }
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
    if (!linkEc && UartDriverOf(deviceDir) == "serial8250" &&
        isPlaceholder(entry.string(), port.devicePath)) {
      continue;
    }
    ReadUsbFacts(deviceLink, port);
    ports.push_back(std::move(port));
  }
  return ports;
}

const char kPortListSeparator = ':';

std::string DevicePathOf(const std::string& name) {
  // A name with a '/' in it is a path (./line/r1 and line/r1 relative to the current folder).
  return name.find('/') != std::string::npos ? name : "/dev/" + name;
}

std::vector<PortInfo> EnumerateSystemPorts() {
  return EnumerateSysfsPorts();
}

}  // namespace vexor::serial
