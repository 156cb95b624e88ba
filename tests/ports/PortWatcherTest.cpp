// The port watcher: where it looks for the entries of a list, and that a port coming or going
// wakes it, also in a folder that did not exist when it started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Counter.h"
#include "PortDiscovery.h"
#include "PortPattern.h"
#include "PortWatcher.h"
#include "TestFiles.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;
using vexor::testing::Counter;
using vexor::testing::TempDir;

TEST(FolderOfEntry, IsWhereTheEntrysPortsComeAndGo) {
  const struct {
    std::string entry;
    std::string folder;
    bool exact;
  } rows[] = {
      {"/tmp/line/*", "/tmp/line", true},
      {"/dev/ttyUSB0", "/dev", true},
      {"/dev/serial/by-id/usb-*-if00", "/dev/serial/by-id", true},
      {"/tmp/*/port", "/tmp", false},  // the folders vary: only a scan sees below /tmp
      {"/tmp/line*/a/b", "/tmp", false},
      {"/*/x", "/", false},
      {"/ttyX", "/", true},
      {"ttyX", ".", true},
      {"line/*", "line", true},
  };
  for (const auto& row : rows) {
    const EntryFolder where = FolderOfEntry(row.entry);
    EXPECT_EQ(where.folder, row.folder) << row.entry;
    EXPECT_EQ(where.exact, row.exact) << row.entry;
  }
}

TEST(PlanPortWatch, WatchesEachFolderOnceAndScansOnlyWhereFoldersVary) {
  const struct {
    std::string list;
    std::vector<std::string> folders;
    bool scan;
  } rows[] = {
      {"/tmp/line/*", {"/tmp/line"}, false},
      {"/tmp/line/a:/tmp/line/b*:/dev/ttyS0", {"/tmp/line", "/dev"}, false},
      {"/tmp/line/*:/tmp/*/port", {"/tmp/line", "/tmp"}, true},
      {"", {}, false},
  };
  for (const auto& row : rows) {
    std::string list = row.list;
    std::replace(list.begin(), list.end(), ':', kPortListSeparator);
    const PortWatchPlan plan = PlanPortWatch(list);
    EXPECT_EQ(plan.folders, row.folders) << row.list;
    EXPECT_EQ(plan.scan, row.scan) << row.list;
    EXPECT_FALSE(plan.systemList);
  }
}

// A port comes and goes: each wakes the watcher. The counter's wait is against a hang only.
TEST(PortWatcher, APortComingAndGoingWakesIt) {
  TempDir dir;
  Counter changes;
  PortWatcher watcher({{dir.Root().string()}, false, false}, [&] { changes.Add(); });
  ASSERT_EQ(watcher.Error(), "");
  std::ofstream(dir.Path("ttyNew")) << "port";
  EXPECT_GE(changes.WaitFor(1), 1);
  const int before = changes.WaitFor(1);
  fs::remove(dir.Path("ttyNew"));
  EXPECT_GT(changes.WaitFor(before + 1), before);
}

// The station may start before the folder its ports appear in exists: the folder's coming is
// seen through its parent, and from then on the folder itself is watched.
TEST(PortWatcher, AFolderMadeLaterIsWatchedOnceItExists) {
  TempDir dir;
  const std::string line = dir.Path("line") + "/deeper";
  Counter changes;
  PortWatcher watcher({{line}, false, false}, [&] { changes.Add(); });
  ASSERT_EQ(watcher.Error(), "");
  fs::create_directories(line);
  const int seen = changes.WaitFor(1);
  ASSERT_GE(seen, 1);
  // Whatever else the folder's making brought has come by the time a later change is told.
  std::ofstream(line + "/ttyNew") << "port";
  EXPECT_GT(changes.WaitFor(seen + 1), seen);
}

}  // namespace
}  // namespace vexor::serial
