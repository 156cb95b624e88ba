// What the watcher tells by name where the system names what changed (inotify on Linux;
// Windows' change notifications name nothing, and a swap shows there as another device id).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PortWatcher.h"
#include "TestFiles.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;
using vexor::testing::TempDir;

// A name removed and made again between two looks is told by name, whoever read the events
// first: the watcher's thread or the caller. Changes to a name that stays are not.
TEST(PortWatcher, TellsTheNamesThatCameOrWentSinceItWasLastAsked) {
  TempDir dir;
  const std::string port = dir.Path("ttyA");
  std::ofstream(port) << "port";
  std::ofstream(dir.Path("ttyB")) << "port";
  PortWatcher watcher({{dir.Root().string()}, false, false}, [] {});
  ASSERT_EQ(watcher.Error(), "");
  EXPECT_EQ(watcher.TakeNamesComeAndGone(), std::vector<std::string>{});

  fs::remove(port);
  std::ofstream(port) << "another port";
  fs::permissions(dir.Path("ttyB"), fs::perms::owner_read);
  std::ofstream(dir.Path("ttyB")) << "written";
  EXPECT_EQ(watcher.TakeNamesComeAndGone(), (std::vector<std::string>{port, port}));
  EXPECT_EQ(watcher.TakeNamesComeAndGone(), std::vector<std::string>{});

  fs::rename(port, dir.Path("ttyC"));
  EXPECT_EQ(watcher.TakeNamesComeAndGone(), (std::vector<std::string>{port, dir.Path("ttyC")}));
}

}  // namespace
}  // namespace vexor::serial
