// Port discovery on Windows: device paths, VEXOR_PORTS, the registry's list, and the device
// manager's ids.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "VexorPortsRows.h"
#include "Win32Ports.h"

namespace vexor::serial {
namespace {

TEST(DevicePathOf, NamesLiveInTheDeviceNamespacePathsStayAsGiven) {
  const std::pair<std::string, std::string> rows[] = {
      {"COM3", "\\\\.\\COM3"},
      {"COM10", "\\\\.\\COM10"},  // past COM9 only the device namespace finds it
      {"\\\\.\\COM7", "\\\\.\\COM7"},
      {"\\\\.\\CNCB0", "\\\\.\\CNCB0"},
      {"\\\\?\\GLOBALROOT\\Device\\Serial0", "\\\\?\\GLOBALROOT\\Device\\Serial0"},
  };
  for (const auto& [name, path] : rows) EXPECT_EQ(DevicePathOf(name), path) << name;
}

// ';' separates, as in PATH: a ':' belongs to the paths.
TEST(EnumeratePorts, VexorPortsReplacesTheSystemList) {
  const VexorPortsRow rows[] = {
      {"COM7;\\\\.\\CNCB0", {"COM7", "\\\\.\\CNCB0"}},
      {";;COM2;;", {"COM2"}},
      {"COM4;C:\\ports\\link", {"COM4", "C:\\ports\\link"}},
      {";", {}},
  };
  ExpectVexorPortsLists(rows);
}

// A key of the test's own under HKEY_CURRENT_USER, deleted with its values afterwards.
class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    subkey_ =
        "Software\\vexor-tests\\ports-" + std::to_string(entropy()) + std::to_string(entropy());
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    if (key_) ::RegCloseKey(key_);
    EXPECT_EQ(::RegDeleteTreeA(HKEY_CURRENT_USER, subkey_.c_str()), ERROR_SUCCESS);
  }
  void Value(const char* name, DWORD type, const std::string& data) {
    ASSERT_EQ(::RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << name;
  }

  std::string subkey_;
  HKEY key_ = nullptr;
};

TEST_F(RegistryKeyTest, StringValuesInTheRegistrysOrderOthersSkipped) {
  // Written in the order Windows lists values (the order written) and Wine lists them (by
  // name): both read A, B, C, ... here. The port names themselves are in no sorted order.
  Value("A\\Device\\Serial2", REG_SZ, std::string("COM3\0", 5));
  Value("B\\Device\\VCP0", REG_DWORD, std::string("\x05\0\0\0", 4));
  Value("C\\Device\\Serial0", REG_SZ, std::string("COM1\0", 5));
  Value("D\\Device\\Odd", REG_BINARY, "COM9");
  Value("E\\Device\\Serial1", REG_EXPAND_SZ, std::string("COM10\0", 6));
  Value("F\\Device\\Cut", REG_SZ, std::string("COM4\0junk\0", 10));  // cut at the first NUL
  Value("G\\Device\\Bare", REG_SZ, "COM12");                         // no terminator at all
  const PortEntries found = PortsOfRegistryKey(HKEY_CURRENT_USER, subkey_);
  const std::vector<PortInfo>& ports = found.ports;
  std::vector<std::string> names;
  std::vector<std::string> paths;
  for (const PortInfo& port : ports) {
    names.push_back(port.name);
    paths.push_back(port.devicePath);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"COM3", "COM1", "COM10", "COM4", "COM12"}));
  EXPECT_EQ(paths, (std::vector<std::string>{"\\\\.\\COM3", "\\\\.\\COM1", "\\\\.\\COM10",
                                             "\\\\.\\COM4", "\\\\.\\COM12"}));
  // The log's count line counts every value, the two that name no port too.
  EXPECT_EQ(found.entries, 7u);
  EXPECT_EQ(BuildPortList(found, [](const std::string&) { return true; }).count, 7u);
}

TEST_F(RegistryKeyTest, AKeyThatCannotBeOpenedHasNoPorts) {
  Value("A", REG_SZ, "COM1");
  const PortEntries missing = PortsOfRegistryKey(HKEY_CURRENT_USER, subkey_ + "\\missing");
  EXPECT_TRUE(missing.ports.empty());
  EXPECT_EQ(missing.entries, 0u);
  EXPECT_EQ(PortsOfRegistryKey(HKEY_CURRENT_USER, subkey_).ports.size(), 1u);
}

// The FTDI driver's keys, made below the test's own key: <device>\0000\Device Parameters with
// the port's name and its latency timer.
TEST_F(RegistryKeyTest, FtdiLatencyTimerIsFoundByThePortsName) {
  auto adapter = [&](const std::string& device, const char* portName, std::optional<DWORD> latency,
                     DWORD latencyType = REG_DWORD) {
    HKEY parameters = nullptr;
    const std::string path = subkey_ + "\\" + device + "\\0000\\Device Parameters";
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &parameters, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(parameters, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                     static_cast<DWORD>(std::strlen(portName) + 1));
    if (latency) {
      ::RegSetValueExA(parameters, "LatencyTimer", 0, latencyType,
                       reinterpret_cast<const BYTE*>(&*latency), sizeof(DWORD));
    }
    ::RegCloseKey(parameters);
  };
  adapter("VID_0403+PID_6001+A1B2C3A", "COM3", 16);
  adapter("VID_0403+PID_6001+VX0002A", "COM12", 1);
  adapter("VID_0403+PID_6015+DQ00ZZA", "COM5", std::nullopt);  // no timer kept
  adapter("VID_0403+PID_6001+ODDTYPEA", "COM6", 2, REG_BINARY);
  adapter("VID_0403+PID_6001+TOOLONGA", "COM7", 1000);
  const struct {
    std::string port;
    std::optional<int> latency;
  } rows[] = {
      {"COM3", 16},           {"\\\\.\\COM3", 16},    {"com12", 1},
      {"COM12", 1},           {"COM5", std::nullopt}, {"COM6", std::nullopt},
      {"COM7", std::nullopt}, {"COM4", std::nullopt},  // no adapter has it
      {"COM1", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FtdiLatencyMs(HKEY_CURRENT_USER, subkey_, row.port), row.latency) << row.port;
  }
  EXPECT_EQ(FtdiLatencyMs(HKEY_CURRENT_USER, subkey_ + "\\missing", "COM3"), std::nullopt);
}

TEST(UsbIdsOf, FindsVendorAndProductInHardwareAndInstanceIds) {
  const struct {
    std::string id;
    std::string vendor;
    std::string product;
  } cases[] = {
      {"USB\\VID_1A86&PID_7523&REV_0264", "1a86", "7523"},
      {"USB\\VID_2E8A&PID_000A&MI_00\\6&1F2E3D&0&0000", "2e8a", "000a"},
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "0403", "6001"},  // an adapter maker's bus
      {"usb\\vid_abcd&pid_ef01", "abcd", "ef01"},
      {"ACPI\\PNP0501\\1", "", ""},    // an on-board UART
      {"USB\\VID_12&PID_34", "", ""},  // too short to be ids
      {"USB\\VID_XYZW&PID_0001", "", ""},
      {"USB\\VID_1A86", "", ""},  // a vendor alone is no pair
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const UsbIds ids = UsbIdsOf(c.id);
    EXPECT_EQ(ids.vendorId, c.vendor) << c.id;
    EXPECT_EQ(ids.productId, c.product) << c.id;
    // A port with a USB hardware id is one a line station takes from the system's list.
    PortInfo port;
    port.name = "COM3";
    port.vendorId = ids.vendorId;
    port.productId = ids.productId;
    EXPECT_EQ(IsUsbPort(port), !c.vendor.empty()) << c.id;
  }
}

TEST(SerialNumberOf, OnlyAUsbDevicesOwnSerialNumber) {
  const std::pair<std::string, std::string> rows[] = {
      {"USB\\VID_1A86&PID_7523\\A5017", "A5017"},
      {"usb\\vid_0403&pid_6001\\A50285BI", "A50285BI"},
      // Made up by Windows for a device without a serial number.
      {"USB\\VID_1A86&PID_7523\\5&2B7C1C3B&0&2", ""},
      // An interface of a composite device: its parent carries the number.
      {"USB\\VID_2E8A&PID_000A&MI_00\\6&1F2E3D&0&0000", ""},
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", ""},
      {"USB\\VID_1A86&PID_7523", ""},
      {"ACPI\\PNP0501\\1", ""},
  };
  for (const auto& [id, serial] : rows) EXPECT_EQ(SerialNumberOf(id), serial) << id;
}

TEST(UsbPathOf, TheFirstLocationPathElseTheLocationInformation) {
  using namespace std::string_literals;
  const struct {
    std::string paths;  // REG_MULTI_SZ data: each string NUL-ended, the list too
    std::string information;
    std::string usbPath;
  } rows[] = {
      // A device on a hub's third port: the tree's own path, the firmware's second.
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)\0"
       "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)\0\0"s,
       "Port_#0003.Hub_#0002\0"s, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"},
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)\0\0"s, "", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"},
      {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"s, "", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"},
      // An empty string first: the first one that says something.
      {"\0PCIROOT(0)#USBROOT(0)#USB(1)\0\0"s, "", "PCIROOT(0)#USBROOT(0)#USB(1)"},
      // No location paths (an older system, a driver that states none): the information.
      {"", "Port_#0003.Hub_#0002\0"s, "Port_#0003.Hub_#0002"},
      {"\0\0"s, "Port_#0001.Hub_#0001", "Port_#0001.Hub_#0001"},
      // Nothing stated: no place, which is no error.
      {"", "", ""},
      {"\0"s, "\0"s, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(UsbPathOf(row.paths, row.information), row.usbPath) << row.information;
  }
}

// A port in the device namespace is its own end, whether or not it is there now (then it cannot
// be opened, which the probe tells); a file's path leads where its links lead, or nowhere.
TEST(PortTarget, TheDeviceNamespaceIsItsOwnEndFilesAreFollowed) {
  EXPECT_EQ(PortTarget("\\\\.\\COM7"), "\\\\.\\COM7");
  EXPECT_EQ(PortTarget(DevicePathOf("COM10")), "\\\\.\\COM10");
  char folder[MAX_PATH];
  ASSERT_NE(::GetTempPathA(sizeof folder, folder), 0u);
  const std::string missing = std::string(folder) + "vexor-no-such-port-" +
                              std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(PortTarget(missing), std::nullopt);
  const std::optional<std::string> temp = PortTarget(folder);
  ASSERT_TRUE(temp.has_value());
  EXPECT_FALSE(temp->empty());
}

// The ports the system lists here: under Wine none is a device the device manager knows (a
// serial device of the host, or a pseudo-terminal offered as a COM port), and none has a place
// in a USB tree. On Windows the same holds for every port without a device (a virtual port).
TEST(EnumerateSystemPorts, APortOnNoKnownDeviceHasNoUsbPath) {
  for (const PortInfo& port : EnumerateSystemPorts()) {
    if (port.deviceId.empty()) {
      EXPECT_EQ(port.usbPath, "") << port.name;
    }
  }
}

}  // namespace
}  // namespace vexor::serial
