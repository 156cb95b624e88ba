// The check both systems' VEXOR_PORTS tables share: with the variable set to each row's value,
// the list holds exactly the row's names, in order, each with its device path.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "PortDiscovery.h"
#include "ScopedEnv.h"

namespace vexor::serial {

using VexorPortsRow = std::pair<std::string, std::vector<std::string>>;

inline void ExpectVexorPortsLists(std::span<const VexorPortsRow> rows) {
  for (const auto& [value, names] : rows) {
    const vexor::testing::ScopedEnv env("VEXOR_PORTS", value);
    std::vector<std::string> got;
    std::vector<std::string> paths;
    for (const PortInfo& port : EnumeratePorts()) {
      got.push_back(port.name);
      paths.push_back(port.devicePath);
    }
    EXPECT_EQ(got, names) << value;
    std::vector<std::string> expectedPaths;
    for (const auto& name : names) expectedPaths.push_back(DevicePathOf(name));
    EXPECT_EQ(paths, expectedPaths) << value;
  }
}

}  // namespace vexor::serial
