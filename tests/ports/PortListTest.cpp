// The port list's order and its count, with the probe played: the same on every platform.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PortDiscovery.h"

namespace vexor::serial {
namespace {

struct InsertionRow {
  std::vector<std::string> items;
  std::string name;
  std::size_t index;
};

TEST(InsertionIndex, MovesPastSmallerItemsUntilALongerOne) {
  const InsertionRow rows[] = {
      {{}, "COM1", 0},
      {{"COM1", "COM2"}, "COM3", 2},
      {{"COM1", "COM2"}, "COM10", 1},  // COM2 is not less than COM10
      {{"COM10"}, "COM2", 0},          // a longer item stops the walk although it is less
      {{"COM"}, "COM1", 1},            // a proper prefix is less
      {{"COM1"}, "COM", 0},
      {{"COM1"}, "COM1", 0},  // equal is not less
      {{"A"}, "\xC0", 1},     // bytes compare unsigned: 0xC0 sorts after 'A'
      {{"\xC0"}, "B", 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(InsertionIndex(row.items, row.name), row.index) << row.name;
  }
}

std::vector<PortInfo> PortsNamed(const std::vector<std::string>& names) {
  std::vector<PortInfo> ports;
  for (const auto& name : names) ports.push_back({name, DevicePathOf(name), {}, {}, {}, {}, {}});
  return ports;
}

TEST(BuildPortList, ResultDependsOnEnumerationOrder) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> rows[] = {
      {{"COM1", "COM2", "COM10"}, {"COM1", "COM10", "COM2"}},
      {{"COM10", "COM2", "COM1"}, {"COM1", "COM2", "COM10"}},
      {{"COM1", "COM10", "COM2"}, {"COM1", "COM2", "COM10"}},
      {{"COM3", "COM1", "COM11", "COM4"}, {"COM1", "COM4", "COM11", "COM3"}},
  };
  for (const auto& [order, expected] : rows) {
    const PortList list = BuildPortList(PortsNamed(order), [](const std::string&) { return true; });
    EXPECT_EQ(list.count, order.size());
    EXPECT_EQ(list.items, expected) << order.front();
  }
}

TEST(BuildPortList, PortsFailingTheProbeAreCountedButNotListed) {
  std::vector<std::string> probed;
  const PortList list =
      BuildPortList(PortsNamed({"ttyS0", "ttyUSB1", "ttyUSB0"}), [&](const std::string& path) {
        probed.push_back(path);
        return path != DevicePathOf("ttyUSB1");
      });
  EXPECT_EQ(list.count, 3u);
  EXPECT_EQ(list.items, (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
  EXPECT_EQ(probed, (std::vector<std::string>{DevicePathOf("ttyS0"), DevicePathOf("ttyUSB1"),
                                              DevicePathOf("ttyUSB0")}));
}

// A source's entry that names no port (a SERIALCOMM value whose data is no string) is counted in
// the log's line, though there is nothing to probe or list.
TEST(BuildPortList, EntriesThatNameNoPortAreCountedButNotListed) {
  std::vector<std::string> probed;
  const PortList list =
      BuildPortList(PortEntries{PortsNamed({"COM3", "COM1"}), 4}, [&](const std::string& path) {
        probed.push_back(path);
        return true;
      });
  EXPECT_EQ(list.count, 4u);
  EXPECT_EQ(list.items, (std::vector<std::string>{"COM1", "COM3"}));
  EXPECT_EQ(probed.size(), 2u);
}

}  // namespace
}  // namespace vexor::serial
