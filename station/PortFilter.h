// Which ports a line station takes: --match VID:PID and --serial SN, against the USB facts the
// system keeps of the port (the same facts the port doctor shows). A port that is not on USB
// has none, and passes no filter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PortDiscovery.h"

namespace vexor::station {

struct UsbId {
  std::string vendorId;   // four lower-case hex digits
  std::string productId;  // four lower-case hex digits
};

// "1a86:7523", either case; nullopt unless both halves are four hex digits.
std::optional<UsbId> ParseUsbId(const std::string& text);

// Whether a serial number is the one wanted: exactly, or as a pattern where '*' stands for any
// run of characters and '?' for any one ("FT*" for every unit of a maker's series).
bool SerialMatches(const std::string& wanted, const std::string& serialNumber);

struct PortFilter {
  std::vector<UsbId> ids;            // --match: any of them (none given: any port)
  std::vector<std::string> serials;  // --serial: any of them (SerialMatches; none given: any port)
  // USB serial ports only (serial::IsUsbPort): what a station takes from the system's own list,
  // so that the PC's own UARTs and other terminals are never polled by chance. VEXOR_PORTS
  // names its ports itself.
  bool usbOnly = false;

  bool Empty() const { return ids.empty() && serials.empty(); }
  // What is asked for: "--match 1a86:7523, 10c4:ea60; --serial A5017".
  std::string Wanted() const;
  // Whether the port is looked at all: one that is not (usbOnly) is passed over without a word,
  // the station's first line having said what it takes.
  bool Considers(const serial::PortInfo& port) const;
  // Whether the port passes every kind of filter given.
  bool Accepts(const serial::PortInfo& port) const;
  // Why a port is left alone, for the line that says so: what the port is, then what was
  // asked for ("1a86:7523, serial A5017 (wanted: --match 10c4:ea60; --serial B1)"), "no USB
  // facts" in place of the first part when the system knows none.
  std::string Refusal(const serial::PortInfo& port) const;
};

}  // namespace vexor::station
