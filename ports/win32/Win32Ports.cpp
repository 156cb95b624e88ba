// The system's serial ports on Windows: the registry's SERIALCOMM list, and what SetupAPI knows
// of the device behind each port.
#include "Win32Ports.h"

// initguid.h first: this file holds its own copy of the ports class's GUID, so no GUID
// library is needed at link time.
#include <initguid.h>
// clang-format off
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "AdapterLatency.h"

namespace vexor::serial {
namespace {

constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Where the FTDI driver keeps each adapter's settings: <device>\0000\Device Parameters holds the
// port's name (PortName) and its latency timer in ms (LatencyTimer).
constexpr const char* kFtdiBus = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// String data as the registry hands it out: cut at its first NUL (the terminator, or an
// embedded one).
std::string CutAtNul(const std::vector<char>& data, DWORD size) {
  const std::string text(data.data(), std::min<std::size_t>(size, data.size()));
  return text.substr(0, text.find('\0'));
}

class RegistryKey {
 public:
  RegistryKey(HKEY root, const std::string& subkey) {
    if (::RegOpenKeyExA(root, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  explicit RegistryKey(HKEY key) : key_(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
  ~RegistryKey() {
    if (key_) ::RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool IsOpen() const { return key_ != nullptr; }

  // The string data of every value, in the registry's order; values of other types skipped,
  // but counted in *valueCount with the rest.
  std::vector<std::string> StringValues(std::size_t* valueCount) const {
    std::vector<std::string> values;
    *valueCount = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (::RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
      return values;
    }
    std::vector<char> name(longestName + 1);
    std::vector<char> data(longestData + 1);
    for (DWORD index = 0;;) {
      auto nameSize = static_cast<DWORD>(name.size());
      auto dataSize = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LSTATUS status = ::RegEnumValueA(key_, index, name.data(), &nameSize, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &dataSize);
      if (status == ERROR_MORE_DATA) {
        // A value added or grown since the sizes were asked: room for it, and the same index.
        name.resize(std::max<std::size_t>(name.size() * 2, 256));
        data.resize(std::max<std::size_t>(data.size() * 2, dataSize + 1));
        continue;
      }
      if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or a key gone meanwhile
      if (type == REG_SZ || type == REG_EXPAND_SZ) values.push_back(CutAtNul(data, dataSize));
      ++*valueCount;
      ++index;
    }
    return values;
  }

  std::optional<std::string> StringValue(const char* valueName) const {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(key_, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return std::nullopt;
    }
    std::vector<char> data(size + 1);
    if (::RegQueryValueExA(key_, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return CutAtNul(data, size);
  }

  std::optional<DWORD> NumberValue(const char* valueName) const {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegQueryValueExA(key_, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
      return std::nullopt;
    }
    return value;
  }

  // The names of the key's subkeys, in the registry's order.
  std::vector<std::string> SubkeyNames() const {
    std::vector<std::string> names;
    char name[256];  // a key name is at most 255 characters
    for (DWORD index = 0;; ++index) {
      DWORD size = sizeof name;
      if (::RegEnumKeyExA(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.emplace_back(name, size);
    }
    return names;
  }

 private:
  HKEY key_ = nullptr;
};

// A device's text property; the first string of a list (the hardware ids).
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  DWORD type = 0;
  DWORD size = 0;
  ::SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<char> data(size + 2, '\0');
  if (!::SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(data.data()), size, nullptr) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return {};
  }
  return CutAtNul(data, size);
}

std::string InstanceIdOf(DEVINST instance) {
  char id[MAX_DEVICE_ID_LEN + 1] = {};
  if (::CM_Get_Device_IDA(instance, id, sizeof id, 0) != CR_SUCCESS) return {};
  return id;
}

// The USB device the port belongs to: the port's own device, or the one above it (a composite
// device's interface, or a vendor bus such as an adapter maker's own); nothing when none of the
// nearest three is a whole USB device.
std::optional<DEVINST> UsbDeviceAbove(DEVINST instance) {
  for (int level = 0; level < 3; ++level) {
    const std::string id = Upper(InstanceIdOf(instance));
    if (id.rfind("USB\\", 0) == 0 && id.find("&MI_") == std::string::npos) return instance;
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS) return std::nullopt;
    instance = parent;
  }
  return std::nullopt;
}

// A device node's text property, all of its data (a list keeps the NULs between its strings);
// empty when the node has none.
std::string DevNodeProperty(DEVINST instance, ULONG property) {
  ULONG type = 0;
  ULONG size = 0;
  if (::CM_Get_DevNode_Registry_PropertyA(instance, property, &type, nullptr, &size, 0) !=
          CR_BUFFER_SMALL ||
      size == 0) {
    return {};
  }
  std::vector<char> data(size);
  if (::CM_Get_DevNode_Registry_PropertyA(instance, property, &type, data.data(), &size, 0) !=
          CR_SUCCESS ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return {};
  }
  return std::string(data.data(), std::min<std::size_t>(size, data.size()));
}

// Where the port's USB device sits in the hub tree; empty for a port on no USB device.
std::string UsbPathAbove(DEVINST instance) {
  const std::optional<DEVINST> usb = UsbDeviceAbove(instance);
  if (!usb) return {};
  return UsbPathOf(DevNodeProperty(*usb, CM_DRP_LOCATION_PATHS),
                   DevNodeProperty(*usb, CM_DRP_LOCATION_INFORMATION));
}

// "USB-SERIAL CH340 (COM3)" -> "USB-SERIAL CH340": the port's name is said already.
std::string WithoutPortName(std::string friendlyName, const std::string& portName) {
  const std::string suffix = " (" + portName + ")";
  if (friendlyName.size() > suffix.size() &&
      Upper(friendlyName.substr(friendlyName.size() - suffix.size())) == Upper(suffix)) {
    friendlyName.resize(friendlyName.size() - suffix.size());
  }
  return friendlyName;
}

// What the device manager knows of each listed port. Ports it does not know (Wine's, or a
// virtual port without a device) keep just their names.
void AddDeviceFacts(std::vector<PortInfo>& ports) {
  const HDEVINFO set =
      ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    const RegistryKey key(
        ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE));
    if (!key.IsOpen()) continue;
    const std::optional<std::string> portName = key.StringValue("PortName");
    if (!portName) continue;
    const auto port = std::find_if(ports.begin(), ports.end(), [&](const PortInfo& p) {
      return Upper(p.name) == Upper(*portName);
    });
    if (port == ports.end()) continue;
    port->product = WithoutPortName(DeviceProperty(set, device, SPDRP_FRIENDLYNAME), port->name);
    port->manufacturer = DeviceProperty(set, device, SPDRP_MFG);
    UsbIds ids = UsbIdsOf(DeviceProperty(set, device, SPDRP_HARDWAREID));
    if (ids.vendorId.empty()) ids = UsbIdsOf(InstanceIdOf(device.DevInst));
    port->vendorId = ids.vendorId;
    port->productId = ids.productId;
    const std::optional<DEVINST> usb = UsbDeviceAbove(device.DevInst);
    port->serialNumber = usb ? SerialNumberOf(InstanceIdOf(*usb)) : std::string();
    port->usbPath = UsbPathAbove(device.DevInst);
    port->deviceId = InstanceIdOf(device.DevInst);
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

// The four hex digits after `key` ("VID_") in an upper-cased id, lower-cased; empty if none.
std::string IdAfter(const std::string& upperId, std::string_view key) {
  const auto at = upperId.find(key);
  if (at == std::string::npos || upperId.size() < at + key.size() + 4) return {};
  const std::string digits = upperId.substr(at + key.size(), 4);
  const bool hex = std::all_of(digits.begin(), digits.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return hex ? Lower(digits) : std::string();
}

// A port's own name, whatever the path it was given by (\\.\COM3 is COM3).
std::string ShortPortName(const std::string& portName) {
  return portName.substr(portName.find_last_of('\\') + 1);
}

// The latency timer of every adapter below root\busKey, by its upper-cased PortName: nothing for
// an adapter whose timer is missing or out of the driver's range (0 to 255). The first adapter
// that names a port wins. One walk of the bus serves a whole listing of ports.
using LatencyByPort = std::map<std::string, std::optional<int>>;
LatencyByPort FtdiLatencies(HKEY root, const std::string& busKey) {
  LatencyByPort latencies;
  const RegistryKey bus(root, busKey);
  if (!bus.IsOpen()) return latencies;
  for (const std::string& device : bus.SubkeyNames()) {
    const RegistryKey parameters(root, busKey + "\\" + device + "\\0000\\Device Parameters");
    if (!parameters.IsOpen()) continue;
    const std::optional<std::string> name = parameters.StringValue("PortName");
    if (!name) continue;
    const std::optional<DWORD> ms = parameters.NumberValue("LatencyTimer");
    std::optional<int> latency;
    if (ms && *ms <= 255) latency = static_cast<int>(*ms);
    latencies.emplace(Upper(*name), latency);
  }
  return latencies;
}

std::optional<int> LatencyOf(const LatencyByPort& latencies, const std::string& portName) {
  const auto found = latencies.find(Upper(ShortPortName(portName)));
  return found == latencies.end() ? std::nullopt : found->second;
}

}  // namespace

const char kPortListSeparator = ';';

std::string DevicePathOf(const std::string& name) {
  return name.rfind("\\\\", 0) == 0 ? name : "\\\\.\\" + name;
}

std::optional<std::string> PortTarget(const std::string& devicePath) {
  if (devicePath.rfind("\\\\.\\", 0) == 0) return devicePath;
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(devicePath, ec);
  if (ec) return std::nullopt;
  return target.string();
}

PortEntries PortsOfRegistryKey(HKEY root, const std::string& subkey) {
  PortEntries found;
  const RegistryKey key(root, subkey);
  if (!key.IsOpen()) return found;
  for (std::string& name : key.StringValues(&found.entries)) {
    PortInfo port;
    port.devicePath = DevicePathOf(name);
    port.name = std::move(name);
    found.ports.push_back(std::move(port));
  }
  return found;
}

UsbIds UsbIdsOf(std::string_view deviceId) {
  const std::string upper = Upper(deviceId);
  UsbIds ids{IdAfter(upper, "VID_"), IdAfter(upper, "PID_")};
  if (ids.vendorId.empty() || ids.productId.empty()) return {};
  return ids;
}

std::string SerialNumberOf(std::string_view instanceId) {
  const std::string upper = Upper(instanceId);
  const auto last = instanceId.rfind('\\');
  if (upper.rfind("USB\\", 0) != 0 || last == 3 || last == std::string_view::npos ||
      upper.find("&MI_") != std::string::npos) {
    return {};
  }
  const std::string_view serial = instanceId.substr(last + 1);
  return serial.find('&') == std::string_view::npos ? std::string(serial) : std::string();
}

std::string UsbPathOf(std::string_view locationPaths, std::string_view locationInformation) {
  // Each string of the list ends with a NUL, and the list with one more.
  while (!locationPaths.empty()) {
    const std::string_view path = locationPaths.substr(0, locationPaths.find('\0'));
    if (!path.empty()) return std::string(path);
    locationPaths.remove_prefix(1);
  }
  return std::string(locationInformation.substr(0, locationInformation.find('\0')));
}

std::optional<int> FtdiLatencyMs(HKEY root, const std::string& busKey,
                                 const std::string& portName) {
  return LatencyOf(FtdiLatencies(root, busKey), portName);
}

std::optional<int> AdapterLatencyMs(const std::string& devicePath) {
  return FtdiLatencyMs(HKEY_LOCAL_MACHINE, kFtdiBus, devicePath);
}

std::string LowLatencyAdvice(const std::string& portName) {
  const std::string name = ShortPortName(portName);
  return "an administrator can set it to " + std::to_string(kLowLatencyMs) +
         " ms: Device Manager, Ports (COM & LPT), " + name +
         ", Properties, Port Settings, Advanced, Latency Timer (msec)";
}

PortEntries EnumerateSystemPortEntries() {
  PortEntries found = PortsOfRegistryKey(HKEY_LOCAL_MACHINE, kSerialComm);
  AddDeviceFacts(found.ports);
  const LatencyByPort latencies = FtdiLatencies(HKEY_LOCAL_MACHINE, kFtdiBus);
  for (PortInfo& port : found.ports) port.latencyTimerMs = LatencyOf(latencies, port.name);
  return found;
}

}  // namespace vexor::serial
