// The image file's POSIX side: the reasons a path is refused, links, and the program's own path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ImageContainer.h"
#include "LineHandler.h"
#include "OwnPath.h"
#include "Recorders.h"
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

// A request opens the image first and asks whether it exists only when the open fails: what
// exists but cannot be opened is no missing image. It keeps the last total and reads nothing,
// the short read the device is told about, and the update goes on.
TEST(RequestReadOpenTest, AnImageThatExistsButCannotBeOpenedIsAShortReadNotAMissingImage) {
  TempDir dir;
  const std::string path = dir.Path("image.bin");
  WriteFile(path, testing::ImageBytes({}, testing::Pattern(100), "VXRFID x"));
  testing::RecordingDisplay display;
  testing::RecordingSink sink;
  LineHandler handler(display, sink, path, [] { return LocalDateTime{2016, 6, 2, 19, 49, 30}; });
  ASSERT_EQ(handler.Obrab("ASK010 000").outcome, LineOutcome::BlockSent);
  const std::int32_t total = handler.ImageTotal();

  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const LineResult result = handler.Obrab("ASK010 001");
  EXPECT_EQ(result.outcome, LineOutcome::ShortRead);
  EXPECT_EQ(handler.ImageTotal(), total);
  EXPECT_EQ(display.calls.back(), "Log(файл рано окончился 16 0)");

  std::filesystem::remove(path);
  EXPECT_EQ(handler.Obrab("ASK010 002").outcome, LineOutcome::ImageMissing);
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
