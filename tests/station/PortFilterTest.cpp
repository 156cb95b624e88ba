// --match and --serial: which ports a line station takes, by the USB facts the system keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PortFilter.h"

namespace vexor::station {
namespace {

// Holds the port filter to tables of hand-made ports: UsbPort builds a port with the given USB
// facts under one fixed name and path, and the tests ask Considers, Accepts and Refusal about it.
// Considers answers for the usbOnly setting, while Accepts weighs the wanted ids and serials.
// ParseUsbId and SerialMatches are also tried by themselves on plain text.
serial::PortInfo UsbPort(std::string vendor, std::string product, std::string serialNumber) {
  serial::PortInfo port;
  port.name = "ttyUSB0";
  port.devicePath = "/dev/ttyUSB0";
  port.vendorId = std::move(vendor);
  port.productId = std::move(product);
  port.serialNumber = std::move(serialNumber);
  return port;
}

// A station on the system's list takes USB ports only; a port whose USB facts could not be
// read still counts by its driver's name.
TEST(PortFilter, UsbOnlyPassesOverEveryPortNotOnUsb) {
  // The path stays /dev/ttyUSB0 in all rows, so ttyS0 being passed over shows that the name is
  // judged and not the path.
  const auto named = [](std::string name, std::string vendor = "") {
    serial::PortInfo port = UsbPort(std::move(vendor), "", "");
    port.name = std::move(name);
    return port;
  };
  // COM7 and COM1 have names that say nothing of USB: COM7 is considered for its vendor id alone,
  // and COM1, without one, is not.
  const struct {
    serial::PortInfo port;
    bool considered;
  } rows[] = {
      {UsbPort("1a86", "7523", "A5017"), true},
      {named("ttyUSB3"), true},
      {named("ttyACM0"), true},
      {named("ttyCH9344USB0", "1a86"), true},
      {named("COM7", "1A86"), true},
      {named("ttyS0"), false},
      {named("COM1"), false},
      {named("ttyAMA0"), false},
  };
  PortFilter usbOnly;
  usbOnly.usbOnly = true;
  for (const auto& row : rows) {
    EXPECT_EQ(usbOnly.Considers(row.port), row.considered) << row.port.name;
    // usbOnly is off unless set, so a default filter considers even ttyS0.
    EXPECT_TRUE(PortFilter().Considers(row.port)) << row.port.name;
  }
}

TEST(ParseUsbId, TakesFourHexDigitsEachSideInEitherCase) {
  // Refused are a missing side, three or five digits, a g among the digits and a third part.
  // Accepted ids come back in lower case: 10C4:EA60 gives 10c4 and ea60.
  const struct {
    std::string text;
    bool valid;
    std::string vendor, product;
  } rows[] = {
      {"1a86:7523", true, "1a86", "7523"},
      {"10C4:EA60", true, "10c4", "ea60"},
      {"1a86", false, "", ""},
      {"1a86:", false, "", ""},
      {":7523", false, "", ""},
      {"1a8:7523", false, "", ""},
      {"1a866:7523", false, "", ""},
      {"1a86:75g3", false, "", ""},
      {"1a86:7523:1", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& row : rows) {
    const auto id = ParseUsbId(row.text);
    ASSERT_EQ(id.has_value(), row.valid) << row.text;
    // A refused text has no id to compare, and reading through the empty optional would be
    // undefined.
    if (!id) continue;
    EXPECT_EQ(id->vendorId, row.vendor);
    EXPECT_EQ(id->productId, row.product);
  }
}

TEST(PortFilter, TakesThePortsWhoseFactsMatchEveryKindGiven) {
  const PortFilter none;
  const PortFilter byId{{{"1a86", "7523"}, {"10c4", "ea60"}}, {}};
  const PortFilter bySerial{{}, {"A5017", "B2"}};
  // Within a list one match is enough, but both lists must be met: B2 under the right id is
  // refused, and so is A5017 under 10c4:ea60.
  const PortFilter both{{{"1a86", "7523"}}, {"A5017"}};
  const struct {
    const char* what;
    const PortFilter& filter;
    serial::PortInfo port;
    bool accepted;
  } rows[] = {
      {"no filter: any port", none, UsbPort("", "", ""), true},
      {"id", byId, UsbPort("1a86", "7523", ""), true},
      {"the second id", byId, UsbPort("10c4", "ea60", "X"), true},
      {"registry ids in upper case", byId, UsbPort("10C4", "EA60", ""), true},
      {"other product", byId, UsbPort("1a86", "7524", ""), false},
      {"vendor and product swapped", byId, UsbPort("7523", "1a86", ""), false},
      {"not on USB", byId, UsbPort("", "", ""), false},
      {"serial", bySerial, UsbPort("0403", "6001", "B2"), true},
      {"serials compare exactly", bySerial, UsbPort("0403", "6001", "a5017"), false},
      {"no serial number", bySerial, UsbPort("0403", "6001", ""), false},
      {"id and serial", both, UsbPort("1a86", "7523", "A5017"), true},
      {"id without the serial", both, UsbPort("1a86", "7523", "B2"), false},
      {"serial without the id", both, UsbPort("10c4", "ea60", "A5017"), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.filter.Accepts(row.port), row.accepted) << row.what;
  }
}

TEST(PortFilter, RefusalSaysWhatThePortIsAndWhatWasWanted) {
  const PortFilter both{{{"1a86", "7523"}}, {"A5017"}};
  // The port's ids are told in lower case whatever case they were read in.
  EXPECT_EQ(both.Refusal(UsbPort("10C4", "EA60", "0001")),
            "10c4:ea60, serial 0001 (wanted: --match 1a86:7523; --serial A5017)");
  EXPECT_EQ(both.Refusal(UsbPort("", "", "")),
            "no USB facts (wanted: --match 1a86:7523; --serial A5017)");
}

// A station file names a maker's series rather than each unit.
TEST(PortFilter, SerialsMayBePatterns) {
  const struct {
    std::string wanted, serial;
    bool matches;
  } cases[] = {{"FT*", "FT5XQ1", true},  {"FT*", "XFT1", false},  {"FT??1", "FT5X1", true},
               {"FT??1", "FT51", false},  {"A5017", "A5017", true}, {"A5017", "A50171", false},
               {"*", "", true},           {"*7", "A5017", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(SerialMatches(c.wanted, c.serial), c.matches) << c.wanted << " " << c.serial;
  }
  PortFilter filter;
  filter.serials = {"FT*"};
  EXPECT_TRUE(filter.Accepts(UsbPort("0403", "6001", "FT5XQ1")));
  EXPECT_FALSE(filter.Accepts(UsbPort("0403", "6001", "A5017")));
  EXPECT_FALSE(filter.Accepts(UsbPort("0403", "6001", "")));
}

}  // namespace
}  // namespace vexor::station
