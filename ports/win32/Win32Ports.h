// The system's serial ports on Windows: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM in the
// registry's own order (the data of each is a port name such as COM3), with what the device
// manager knows of the device behind each (friendly name, maker, USB VID:PID, serial number).
// Only Windows files include this header.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PortDiscovery.h"

namespace vexor::serial {

// The ports named by the string values of root\subkey, in the registry's enumeration order,
// and the number of its values. A value whose data is no string names no port but counts; a key
// that cannot be opened gives no ports and no values. EnumerateSystemPortEntries() is this for
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, with device facts.
PortEntries PortsOfRegistryKey(HKEY root, const std::string& subkey);

// The USB vendor and product ids in a hardware or instance id, as four lower-case hex digits
// each ("USB\VID_1A86&PID_7523&REV_0264" gives 1a86 and 7523); empty when it has none.
struct UsbIds {
  std::string vendorId;
  std::string productId;
};
UsbIds UsbIdsOf(std::string_view deviceId);

// The serial number in a USB device's instance id ("USB\VID_1A86&PID_7523\A5017" gives A5017);
// empty for an interface of a composite device (MI_xx) and for a device without a serial
// number, whose last part Windows makes up itself ("5&2B7C1C3B&0&2").
std::string SerialNumberOf(std::string_view instanceId);

// A USB device's place in the hub tree as the device manager states it: the first of its
// location paths (a REG_MULTI_SZ list, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)", which
// names every hub port from the host controller down), or else its location information
// ("Port_#0003.Hub_#0002"); empty when it states neither.
std::string UsbPathOf(std::string_view locationPaths, std::string_view locationInformation);

// The latency timer the FTDI driver keeps for the port named portName (COM3, or \\.\COM3): the
// LatencyTimer of the <device>\0000\Device Parameters key below root\busKey whose PortName is
// that port. Nothing when no adapter there has the port. AdapterLatencyMs (AdapterLatency.h) is
// this for HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS.
std::optional<int> FtdiLatencyMs(HKEY root, const std::string& busKey, const std::string& portName);

}  // namespace vexor::serial
