// VEXOR_PORTS entries that are patterns: which ports they stand for at the moment of the scan,
// beside plain entries, which stay as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PortDiscovery.h"
#include "PortPattern.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;
using vexor::testing::ScopedEnv;
using vexor::testing::TempDir;

class PortPatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a", "b", "c"}) fs::create_directory(dir_.Root() / folder);
    for (const char* file : {"a/ttyB", "a/ttyA", "a/other", "b/ttyC"}) {
      std::ofstream(dir_.Path(file)) << "port";
    }
    // A port whose device has just gone: its link is still there.
    fs::create_symlink(dir_.Path("c/gone-device"), dir_.Path("c/ttyD"));
  }

  // The list for a VEXOR_PORTS value with "D" standing for the test's folder.
  std::vector<std::string> Names(const std::string& list) {
    std::string value = list;
    for (std::size_t at; (at = value.find('D')) != std::string::npos;) {
      value.replace(at, 1, dir_.Root().string());
    }
    std::vector<std::string> names;
    for (const PortInfo& port : PortsFromList(value)) {
      EXPECT_EQ(port.devicePath, port.name);
      names.push_back(port.name.substr(dir_.Root().string().size()));
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(PortPatternTest, EntriesStandForThePathsThatMatchThemNow) {
  const struct {
    std::string list;
    std::vector<std::string> names;
  } rows[] = {
      {"D/a/tty*", {"/a/ttyA", "/a/ttyB"}},  // byte order, not the folder's
      {"D/a/*", {"/a/other", "/a/ttyA", "/a/ttyB"}},
      {"D/a/tty?", {"/a/ttyA", "/a/ttyB"}},
      {"D/a/tty[B-Z]", {"/a/ttyB"}},
      {"D/*/tty*", {"/a/ttyA", "/a/ttyB", "/b/ttyC", "/c/ttyD"}},  // wildcards in folders too
      {"D/c/*", {"/c/ttyD"}},                                      // a dangling link matches
      {"D/a/none*", {}},
      {"D/missing/*", {}},
      {"D/a/ttyA:D/a/tty*", {"/a/ttyA", "/a/ttyB"}},          // a path matched again is one port
      {"D/b/*:D/a/tty*", {"/b/ttyC", "/a/ttyA", "/a/ttyB"}},  // entries keep their order
      // Plain entries as before: listed as written, whether or not they exist, even twice.
      {"D/a/ttyB:D/missing/ttyX:D/a/ttyB", {"/a/ttyB", "/missing/ttyX", "/a/ttyB"}},
      {"D/a/ttyB::D/b/tty*", {"/a/ttyB", "/b/ttyC"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Names(row.list), row.names) << row.list;
  }
}

TEST_F(PortPatternTest, EachScanMatchesAnew) {
  const ScopedEnv ports("VEXOR_PORTS", dir_.Path("b") + "/tty*");
  EXPECT_EQ(EnumeratePorts().size(), 1u);
  std::ofstream(dir_.Path("b/ttyE")) << "port";
  ASSERT_EQ(EnumeratePorts().size(), 2u);
  EXPECT_EQ(EnumeratePorts()[1].name, dir_.Path("b/ttyE"));
  fs::remove(dir_.Path("b/ttyC"));
  fs::remove(dir_.Path("b/ttyE"));
  EXPECT_TRUE(EnumeratePorts().empty());
}

}  // namespace
}  // namespace vexor::serial
