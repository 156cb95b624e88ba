// Appending a record to the report: whole or not at all, and never to something that is not a
// regular file. A full disk is played by the process's file size limit (RLIMIT_FSIZE), which
// makes a write past it fail as a full file system does: part of it written, then an error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "FileWrite.h"
#include "TestFiles.h"

namespace vexor {
namespace {

using vexor::testing::Bytes;
using vexor::testing::ReadFile;
using vexor::testing::TempDir;
using vexor::testing::Text;

// The process may write files up to `bytes` long while it lives; a write past that fails with
// EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(ReportAppendTest, AFailedAppendLeavesTheFileAsItWas) {
  const std::string first = std::string(99, 'a') + "\n";  // 100 bytes, a whole record
  const std::string next = std::string(79, 'b') + "\n";
  const struct {
    const char* name;
    rlim_t limit;
    bool fits;
  } cases[] = {
      {"room for part of the record", 150, false},
      {"no room at all", 100, false},
      {"room for all of it", 180, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Path("line.jsonl");
    AppendDurably(path, first);
    std::string error;
    {
      FileSizeLimit limit(c.limit);
      error = ErrorOf([&] { AppendDurably(path, next); });
    }
    EXPECT_EQ(error.empty(), c.fits) << error;
    if (!c.fits) {
      EXPECT_EQ(error, "cannot append to '" + path + "': File too large");
    }
    EXPECT_EQ(Text(ReadFile(path)), c.fits ? first + next : first);
    // The next record starts a line of its own.
    AppendDurably(path, "{}\n");
    EXPECT_EQ(Text(ReadFile(path)), (c.fits ? first + next : first) + "{}\n");
  }
}

TEST(ReportAppendTest, APathThatIsNoRegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.Path("folder");
  std::filesystem::create_directory(folder);
  const std::string missingFolder = dir.Path("gone") + "/line.jsonl";
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      // Opening a FIFO nobody reads would block for good.
      {fifo, "not a regular file"},
      {folder, "not a regular file"},
      {"/dev/null", "not a regular file"},
      {missingFolder, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string expected = "cannot append to '" + c.path + "': " + c.reason;
    EXPECT_EQ(ErrorOf([&] { CheckAppendable(c.path); }), expected);
    EXPECT_EQ(ErrorOf([&] { AppendDurably(c.path, "{}\n"); }), expected);
  }
}

TEST(ReportAppendTest, TheCheckMakesAMissingFileAndLeavesAnExistingOneAlone) {
  TempDir dir;
  const std::string path = dir.Path("line.jsonl");
  CheckAppendable(path);
  EXPECT_EQ(Text(ReadFile(path)), "");
  AppendDurably(path, "{}\n");
  CheckAppendable(path);
  EXPECT_EQ(Text(ReadFile(path)), "{}\n");
}

}  // namespace
}  // namespace vexor
