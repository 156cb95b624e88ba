// The fixture of the tests that run Windows programs under Wine against devices on COM7 and
// COM8: the prefix offers both ports at fixed paths (VEXOR_WINE_PORTS/COM7, ...), and each test
// links a path to the terminal of its own device, the simulator's or one it plays itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FlashHarness.h"
#include "WinePrefix.h"

namespace vexor::windows_test {

inline const std::string kPortsDir = VEXOR_WINE_PORTS;

class WinePortsFixture : public vexor::testing::FlashFixture {
 protected:
  void SetUp() override {
    FlashFixture::SetUp();
    std::filesystem::create_directories(kPortsDir);
    ASSERT_NO_FATAL_FAILURE(OfferPorts({{"COM7", Link("COM7")}, {"COM8", Link("COM8")}}));
  }

  void TearDown() override {
    for (const char* com : {"COM7", "COM8"}) std::filesystem::remove(Link(com));
  }

  // The fixed path Wine opens for the port `com`; each device links it to its own terminal.
  static std::string Link(const std::string& com) { return kPortsDir + "/" + com; }

  // A terminal of the test's own (a device it plays), offered as `com` until the test ends.
  void OfferTerminal(const std::string& com, const std::string& terminal) {
    std::filesystem::remove(Link(com));
    std::filesystem::create_symlink(terminal, Link(com));
  }

  // The simulator on a fresh pseudo-terminal, offered as `com`.
  std::unique_ptr<vexor::testing::ChildProcess> StartSimOn(const std::string& com,
                                                           std::vector<std::string> extra,
                                                           const std::string& image = "") {
    extra.insert(extra.end(), {"--link", Link(com)});
    std::string terminal;
    return StartSim(extra, &terminal, image);
  }
};

}  // namespace vexor::windows_test
