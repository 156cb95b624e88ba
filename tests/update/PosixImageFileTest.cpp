// The image file's POSIX side: the reasons a path is refused, links, and the program's own path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ImageContainer.h"
#include "OwnPath.h"
#include "TestFiles.h"

namespace vexor {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(RequestReadOpenTest, MissingFileOrFolderReadsNothingAndKeepsTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("folder"));
  // A FIFO with no writer would block a plain open() for ever: it must fail at once instead.
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.Path("missing"), ENOENT}, {dir.Path("folder"), EISDIR}, {dir.Path("fifo"), EINVAL}};
  for (const auto& c : cases) {
    ImageRequestReader reader(c.path);
    EXPECT_FALSE(reader.IsOpen()) << c.path;
    EXPECT_EQ(reader.OpenError(), c.error) << c.path;
    EXPECT_EQ(reader.ReadTotal(), std::nullopt) << c.path;
    EXPECT_EQ(reader.ReadDescription(), "") << c.path;
  }
}

TEST(ImageExistsTest, ALinkCountsAsWhatItLeadsTo) {
  TempDir dir;
  WriteFile(dir.Path("file"), {1});
  std::filesystem::create_directory(dir.Path("folder"));
  std::filesystem::create_symlink(dir.Path("file"), dir.Path("link"));
  std::filesystem::create_symlink(dir.Path("gone"), dir.Path("dangling"));
  std::filesystem::create_directory_symlink(dir.Path("folder"), dir.Path("folder-link"));
  struct {
    std::string name;
    bool exists;
  } cases[] = {{"link", true}, {"dangling", false}, {"folder-link", false}};
  for (const auto& c : cases) EXPECT_EQ(ImageExists(dir.Path(c.name)), c.exists) << c.name;
}

TEST(OwnExecutablePathTest, IsThisVeryProgram) {
  const std::string path = OwnExecutablePath();
  ASSERT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe")) << path;
}

}  // namespace
}  // namespace vexor
