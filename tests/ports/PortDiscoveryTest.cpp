// Port discovery: where names come from, which ports are offered, and in what order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "HeldPort.h"
#include "PortDiscovery.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "SysfsPorts.h"
#include "TestFiles.h"
#include "VexorPortsRows.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;
using vexor::testing::HoldLocked;
using vexor::testing::PtyPair;
using vexor::testing::TempDir;

TEST(DevicePathOf, ShortNamesLiveUnderDevPathsStayAsGiven) {
  const std::pair<std::string, std::string> rows[] = {
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"ttyACM12", "/dev/ttyACM12"},
      {"/dev/pts/3", "/dev/pts/3"},
      {"/tmp/socat-link", "/tmp/socat-link"},
      // Relative paths stay relative to the current folder, never under /dev.
      {"./line/r1", "./line/r1"},
      {"line/r1", "line/r1"},
  };
  for (const auto& [name, path] : rows) EXPECT_EQ(DevicePathOf(name), path) << name;
}

std::vector<PortInfo> PortsNamed(const std::vector<std::string>& names) {
  std::vector<PortInfo> ports;
  for (const auto& name : names) ports.push_back({name, DevicePathOf(name), {}, {}, {}, {}, {}});
  return ports;
}

TEST(BuildPortList, APortHeldByAnotherProgramIsLeftOut) {
  PtyPair free;
  PtyPair held;
  const UniqueFd holder = HoldLocked(held.slavePath);

  const PortList list = BuildPortList(PortsNamed({held.slavePath, free.slavePath}));
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(list.items, std::vector<std::string>{free.slavePath});
}

// They open and can be locked, but the line cannot be set up: no port for an update.
TEST(BuildPortList, FilesThatAreNoTerminalsAreLeftOut) {
  PtyPair pty;
  TempDir dir;
  const std::string plainFile = (dir.Root() / "ttyFake").string();
  std::ofstream(plainFile) << "not a port";

  const PortList list = BuildPortList(PortsNamed({plainFile, "/dev/null", pty.slavePath}));
  EXPECT_EQ(list.count, 3u);
  EXPECT_EQ(list.items, std::vector<std::string>{pty.slavePath});
}

TEST(ProbePort, FailsForMissingAndHeldPortsOnly) {
  PtyPair pty;
  TempDir dir;
  EXPECT_TRUE(ProbePort(pty.slavePath));
  EXPECT_FALSE(ProbePort((dir.Root() / "ttyNone").string()));
  {
    const UniqueFd holder = HoldLocked(pty.slavePath);
    EXPECT_FALSE(ProbePort(pty.slavePath));
  }
  {
    PortError error;
    const auto port = SerialPort::Open(pty.slavePath, &error);
    ASSERT_NE(port, nullptr) << error.message;
    EXPECT_FALSE(ProbePort(pty.slavePath)) << "a port this program has open is not offered";
  }
  EXPECT_TRUE(ProbePort(pty.slavePath)) << "the probe must not leave the port locked";
}

TEST(EnumeratePorts, VexorPortsReplacesTheSystemList) {
  const VexorPortsRow rows[] = {
      {"/dev/pts/7:/tmp/link", {"/dev/pts/7", "/tmp/link"}},
      {"::/dev/pts/2::", {"/dev/pts/2"}},
      {"ttyUSB3", {"ttyUSB3"}},
      {"", {}},  // set but empty: no ports at all
  };
  ExpectVexorPortsLists(rows);
}

TEST(LookUpPort, FindsWhatTheListKnowsOrGivesThePathAlone) {
  TempDir dir;
  const std::string node = (dir.Root() / "ttyUSB0").string();
  std::ofstream(node) << "";
  const std::string link = (dir.Root() / "usb-Acme_USB_Serial_A5017-if00").string();
  fs::create_symlink(node, link);
  const std::string other = (dir.Root() / "ttyUSB1").string();
  std::ofstream(other) << "";
  const std::vector<PortInfo> listed = {
      {"ttyS0", "/dev/ttyS0", {}, {}, {}, {}, {}},
      {"ttyUSB0", node, "USB Serial", "Acme", "1a86", "7523", "A5017"},
  };
  const struct {
    std::string path;
    PortInfo expected;
  } cases[] = {
      {node, listed[1]},
      // A link names the listed device; messages keep the path the user gave.
      {link, {"ttyUSB0", link, "USB Serial", "Acme", "1a86", "7523", "A5017"}},
      {other, {other, other, {}, {}, {}, {}, {}}},
      {(dir.Root() / "missing").string(),
       {(dir.Root() / "missing").string(), (dir.Root() / "missing").string(), {}, {}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    const PortInfo got = LookUpPort(c.path, listed);
    EXPECT_EQ(got.name, c.expected.name) << c.path;
    EXPECT_EQ(got.devicePath, c.expected.devicePath) << c.path;
    EXPECT_EQ(got.product, c.expected.product) << c.path;
    EXPECT_EQ(got.manufacturer, c.expected.manufacturer) << c.path;
    EXPECT_EQ(got.vendorId, c.expected.vendorId) << c.path;
    EXPECT_EQ(got.productId, c.expected.productId) << c.path;
    EXPECT_EQ(got.serialNumber, c.expected.serialNumber) << c.path;
  }
}

TEST(LookUpPort, APortTheSystemDoesNotListIsJustItsPath) {
  PtyPair pty;  // pseudo-terminals are in no system list
  const PortInfo got = LookUpPort(pty.slavePath);
  EXPECT_EQ(got.name, pty.slavePath);
  EXPECT_EQ(got.devicePath, pty.slavePath);
  EXPECT_TRUE(got.vendorId.empty() && got.productId.empty() && got.serialNumber.empty());
}

// A small sysfs: /sys/devices with a USB adapter, a USB modem, an on-board UART found by PnP,
// 8250 platform ports in the pre-6.5 layout (driver link on the device) and the 6.5+ layout
// (serial-base port and ctrl devices under the 8250 device), and /sys/class/tty linking to them.
class FakeSysfs : public ::testing::Test {
 protected:
  fs::path Devices() const { return dir_.Root() / "devices"; }
  fs::path Bus() const { return dir_.Root() / "bus"; }
  fs::path TtyClass() const { return dir_.Root() / "class" / "tty"; }

  void Attribute(const fs::path& dir, const std::string& name, const std::string& text) {
    fs::create_directories(dir);
    std::ofstream(dir / name) << text;
  }
  void Driver(const fs::path& device, const std::string& bus, const std::string& driver) {
    fs::create_directories(Bus() / bus / "drivers" / driver);
    fs::create_directories(device);
    fs::create_directory_symlink(fs::relative(Bus() / bus / "drivers" / driver, device),
                                 device / "driver");
    fs::create_directory_symlink(fs::relative(Bus() / bus, device), device / "subsystem");
  }
  // The tty's own directory below `device` (or in devices/virtual when there is none), linked
  // from class/tty the way the kernel does: relative links throughout.
  void Tty(const std::string& name, const std::optional<fs::path>& device) {
    const fs::path ttyDir = (device ? *device : Devices() / "virtual") / "tty" / name;
    fs::create_directories(ttyDir);
    Attribute(ttyDir, "dev", "4:64\n");
    if (device) fs::create_directory_symlink(fs::relative(*device, ttyDir), ttyDir / "device");
    fs::create_directories(TtyClass());
    fs::create_directory_symlink(fs::relative(ttyDir, TtyClass()), TtyClass() / name);
  }

  void SetUp() override {
    const fs::path usb = Devices() / "pci0000:00" / "0000:00:14.0" / "usb1";
    // A USB-serial adapter: the tty's device is the usb-serial port below the interface.
    const fs::path adapter = usb / "1-2";
    Attribute(adapter, "idVendor", "1a86\n");
    Attribute(adapter, "idProduct", "7523\n");
    Attribute(adapter, "product", "  USB Serial \n");
    Attribute(adapter, "manufacturer", "Acme\n");
    Attribute(adapter, "serial", "A5017\n");
    fs::create_directories(adapter / "1-2:1.0" / "ttyUSB0");
    Attribute(adapter / "1-2:1.0" / "ttyUSB0", "latency_timer", "16\n");
    Tty("ttyUSB0", adapter / "1-2:1.0" / "ttyUSB0");
    // A CDC modem: the tty's device is the interface itself; no serial number string.
    const fs::path modem = usb / "1-3";
    Attribute(modem, "idVendor", "2e8a\n");
    Attribute(modem, "idProduct", "000a\n");
    Attribute(modem, "product", "RFID Reader");
    Attribute(modem, "manufacturer", "Vexor\n");
    fs::create_directories(modem / "1-3:1.0");
    Tty("ttyACM0", modem / "1-3:1.0");
    // Virtual consoles have no device.
    Tty("tty0", std::nullopt);
    Tty("ptmx", std::nullopt);
    // An on-board UART found by PnP: not an 8250 platform placeholder, never checked.
    const fs::path pnp = Devices() / "pnp0" / "00:05";
    Driver(pnp, "pnp", "serial");
    Tty("ttyS0", pnp);
    // The 8250 platform device of kernels before 6.5: ttyS1 has a UART, ttyS2 does not.
    const fs::path platform = Devices() / "platform" / "serial8250";
    Driver(platform, "platform", "serial8250");
    Tty("ttyS1", platform);
    Tty("ttyS2", platform);
    // Since 6.5: serial8250 -> ctrl device -> port device, both on the serial-base bus.
    const fs::path ctrl = platform / "serial8250:0";
    Driver(ctrl, "serial-base", "ctrl");
    for (const std::string n : {"3", "4"}) {
      const fs::path portDevice = ctrl / ("serial8250:0." + n);
      Driver(portDevice, "serial-base", "port");
      Tty("ttyS" + n, portDevice);
    }
  }

  // The entries in the directory's own order, keeping those named in `wanted`.
  std::vector<std::string> InDirectoryOrder(const std::set<std::string>& wanted) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TtyClass())) {
      const std::string name = entry.path().filename().string();
      if (wanted.count(name)) names.push_back(name);
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(FakeSysfs, ListsDevicePortsLessPlaceholdersInDirectoryOrder) {
  const std::set<std::string> placeholders = {"ttyS2", "ttyS4"};
  std::set<std::string> checked;
  const auto ports = EnumerateSysfsPorts(
      TtyClass().string(), [&](const std::string& ttyDir, const std::string& devicePath) {
        const std::string name = fs::path(ttyDir).filename().string();
        EXPECT_EQ(devicePath, "/dev/" + name);
        checked.insert(name);
        return placeholders.count(name) > 0;
      });

  std::vector<std::string> names;
  for (const auto& port : ports) names.push_back(port.name);
  EXPECT_EQ(names, InDirectoryOrder({"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS3"}));
  // Only 8250 platform ports are opened for the check, in both kernel layouts.
  EXPECT_EQ(checked, (std::set<std::string>{"ttyS1", "ttyS2", "ttyS3", "ttyS4"}));
}

// A slot on a station's fixture is bound to this: the USB device's place in the tree, whatever
// the tty is called today. Ports not on USB have none.
TEST_F(FakeSysfs, UsbPortsCarryTheirPlaceInTheUsbTree) {
  std::map<std::string, std::string> places;
  for (const PortInfo& port : EnumerateSysfsPorts(
           TtyClass().string(), [](const std::string&, const std::string&) { return false; })) {
    places[port.name] = port.usbPath;
  }
  EXPECT_EQ(places.at("ttyUSB0"), "1-2");
  EXPECT_EQ(places.at("ttyACM0"), "1-3");
  EXPECT_EQ(places.at("ttyS0"), "");
  EXPECT_EQ(places.at("ttyS1"), "");
}

TEST_F(FakeSysfs, UsbPortsCarryTheirDescriptorsTrimmed) {
  struct Expected {
    std::string devicePath, vendorId, productId, product, manufacturer, serialNumber;
  };
  const std::map<std::string, Expected> expected = {
      {"ttyUSB0", {"/dev/ttyUSB0", "1a86", "7523", "USB Serial", "Acme", "A5017"}},
      {"ttyACM0", {"/dev/ttyACM0", "2e8a", "000a", "RFID Reader", "Vexor", ""}},
      {"ttyS0", {"/dev/ttyS0", "", "", "", "", ""}},
      {"ttyS1", {"/dev/ttyS1", "", "", "", "", ""}},
      {"ttyS3", {"/dev/ttyS3", "", "", "", "", ""}},
  };
  const auto ports = EnumerateSysfsPorts(
      TtyClass().string(), [](const std::string&, const std::string&) { return false; });
  ASSERT_EQ(ports.size(), 7u);  // ttyS2 and ttyS4 kept too: the check said they are real
  for (const auto& port : ports) {
    const auto it = expected.find(port.name);
    if (it == expected.end()) continue;
    const Expected& e = it->second;
    EXPECT_EQ(port.devicePath, e.devicePath) << port.name;
    EXPECT_EQ(port.vendorId, e.vendorId) << port.name;
    EXPECT_EQ(port.productId, e.productId) << port.name;
    EXPECT_EQ(port.product, e.product) << port.name;
    EXPECT_EQ(port.manufacturer, e.manufacturer) << port.name;
    EXPECT_EQ(port.serialNumber, e.serialNumber) << port.name;
  }
}

// A read can fail after the open: sysfs answers ENODEV for a device that is going away (seen
// with the real FTDI driver while adapters were plugged). Such a fact stays empty; the listing
// goes on. A directory in the attribute's place fails its reads the same way (EISDIR).
TEST_F(FakeSysfs, AnAttributeWhoseReadFailsLeavesItsFactEmpty) {
  const fs::path adapter = Devices() / "pci0000:00" / "0000:00:14.0" / "usb1" / "1-2";
  fs::remove(adapter / "serial");
  fs::create_directory(adapter / "serial");
  const auto ports = EnumerateSysfsPorts(
      TtyClass().string(), [](const std::string&, const std::string&) { return false; });
  const auto usb = std::find_if(ports.begin(), ports.end(),
                                [](const PortInfo& port) { return port.name == "ttyUSB0"; });
  ASSERT_NE(usb, ports.end());
  EXPECT_EQ(usb->vendorId, "1a86");
  EXPECT_EQ(usb->manufacturer, "Acme");
  EXPECT_EQ(usb->serialNumber, "");
  EXPECT_EQ(ports.size(), 7u);
}

// The latency timer sits beside the usb-serial port's device; other ports have none.
TEST_F(FakeSysfs, AdaptersCarryTheirLatencyTimer) {
  const auto ports = EnumerateSysfsPorts(
      TtyClass().string(), [](const std::string&, const std::string&) { return false; });
  std::map<std::string, std::optional<int>> latency;
  for (const auto& port : ports) latency[port.name] = port.latencyTimerMs;
  EXPECT_EQ(latency["ttyUSB0"], 16);
  EXPECT_EQ(latency["ttyACM0"], std::nullopt);
  EXPECT_EQ(latency["ttyS0"], std::nullopt);
}

// Read afresh for an open port, by the node's own name through any link, and only when the
// driver's text is a number.
TEST_F(FakeSysfs, LatencyTimerIsReadByTheNodesOwnName) {
  const fs::path node = dir_.Root() / "dev" / "ttyUSB0";
  Attribute(node.parent_path(), "ttyUSB0", "");
  fs::create_directory_symlink(".", dir_.Root() / "dev" / "by-id");
  const fs::path attribute = TtyClass() / "ttyUSB0" / "device" / "latency_timer";
  const std::pair<std::optional<std::string>, std::optional<int>> rows[] = {
      {"16\n", 16},
      {"1\n", 1},
      {" 255 ", 255},
      {"", std::nullopt},
      {"fast\n", std::nullopt},
      {"-1\n", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : rows) {
    fs::remove(attribute);
    if (text) std::ofstream(attribute) << *text;
    const std::string shown = text.value_or("(none)");
    EXPECT_EQ(AdapterLatencyMs(node.string(), TtyClass().string()), expected) << shown;
    EXPECT_EQ(
        AdapterLatencyMs((dir_.Root() / "dev" / "by-id" / "ttyUSB0").string(), TtyClass().string()),
        expected)
        << shown;
  }
  EXPECT_EQ(AdapterLatencyMs((dir_.Root() / "dev" / "missing").string(), TtyClass().string()),
            std::nullopt);
}

// What a line station takes from the system's list when nothing else is asked for: ttyUSB and
// ttyACM, and any other port with a USB device above it; never the PC's own UARTs.
TEST_F(FakeSysfs, UsbPortsAreTheOnesWithAUsbDeviceAboveThemWhateverTheirNames) {
  // A multi-port USB chip whose driver names its ports itself.
  const fs::path chip = Devices() / "pci0000:00" / "0000:00:14.0" / "usb1" / "1-4";
  Attribute(chip, "idVendor", "1a86\n");
  Attribute(chip, "idProduct", "55d5\n");
  fs::create_directories(chip / "1-4:1.0");
  Tty("ttyCH9344USB0", chip / "1-4:1.0");
  std::set<std::string> usb;
  for (const PortInfo& port : EnumerateSysfsPorts(
           TtyClass().string(), [](const std::string&, const std::string&) { return false; })) {
    if (IsUsbPort(port)) usb.insert(port.name);
  }
  EXPECT_EQ(usb, (std::set<std::string>{"ttyUSB0", "ttyACM0", "ttyCH9344USB0"}));
}

TEST_F(FakeSysfs, MissingClassDirectoryGivesNoPorts) {
  EXPECT_TRUE(EnumerateSysfsPorts((dir_.Root() / "nowhere").string()).empty());
}

// When the node cannot be opened (no permission, or held exclusively) the check falls back on
// the type sysfs shows to everyone.
TEST_F(FakeSysfs, PlaceholderCheckFallsBackOnTheSysfsType) {
  const std::string missingNode = (dir_.Root() / "no-such-node").string();
  const std::pair<std::optional<std::string>, bool> rows[] = {
      {"0\n", true},   // PORT_UNKNOWN
      {"4\n", false},  // a 16550A
      {std::nullopt, false},
  };
  for (const auto& [type, placeholder] : rows) {
    TempDir tty;
    if (type) Attribute(tty.Root(), "type", *type);
    EXPECT_EQ(IsUartPlaceholder(tty.Root().string(), missingNode), placeholder)
        << type.value_or("(none)");
  }
}

}  // namespace
}  // namespace vexor::serial
