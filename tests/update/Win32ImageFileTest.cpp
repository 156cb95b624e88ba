// The image file's Windows side: the reasons a path is refused and their words, sharing the
// file with other programs, and the program's own path.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>

#include "ImageContainer.h"
#include "OwnPath.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "Win32ErrorText.h"

namespace vexor {
namespace {

using testing::Pattern;
using testing::TempDir;
using testing::WriteFile;

TEST(RequestReadOpenTest, MissingFileFolderDeviceOrPipeReadsNothingAndKeepsTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("folder"));
  // A pipe in the image's place, its server waiting for a client: only a file on a disk has a
  // size to count the region back from.
  const std::string pipe = "\\\\.\\pipe\\" + dir.Root().filename().string();
  const UniqueHandle server(::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                               4096, 4096, 0, nullptr));
  ASSERT_TRUE(server.valid()) << ::GetLastError();
  struct {
    std::string path;
    unsigned long error;
  } cases[] = {
      {dir.Path("missing"), ERROR_FILE_NOT_FOUND},
      {dir.Path("none") + "\\image.bin", ERROR_PATH_NOT_FOUND},
      {dir.Path("folder"), kErrorDirectoryNotSupported},
      {"\\\\.\\NUL", ERROR_NOT_SUPPORTED},
      {pipe, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    ImageRequestReader reader(c.path);
    EXPECT_FALSE(reader.IsOpen()) << c.path;
    EXPECT_EQ(static_cast<unsigned long>(reader.OpenError()), c.error) << c.path;
    EXPECT_EQ(reader.ReadTotal(), std::nullopt) << c.path;
    EXPECT_EQ(reader.ReadDescription(), "") << c.path;
  }
}

// The reason follows "cannot read '...': " in a message of ours.
TEST(ImageFileTest, ReasonsReadInsideASentence) {
  const unsigned long codes[] = {ERROR_FILE_NOT_FOUND,        ERROR_PATH_NOT_FOUND,
                                 ERROR_ACCESS_DENIED,         ERROR_NOT_SUPPORTED,
                                 kErrorDirectoryNotSupported, ERROR_SHARING_VIOLATION};
  for (const unsigned long code : codes) {
    const std::string text = ImageFile::ErrorText(static_cast<int>(code));
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    EXPECT_NE(text.back(), '.') << code << ": " << text;
    EXPECT_NE(text.back(), ' ') << code << ": " << text;
    EXPECT_NE(text.rfind("error ", 0), 0u) << code << " has words of its own: " << text;
  }
  // A code the system has no words for is still a reason.
  EXPECT_EQ(ImageFile::ErrorText(0x2345678), "error 36984440");
}

// Another program may have the image open for writing, and may delete or replace it, while
// the updater reads it: the file is shared with every reader, writer and deleter.
TEST(ImageFileTest, OtherProgramsMayWriteAndDeleteTheFileWhileItIsRead) {
  TempDir dir;
  const std::string path = dir.Path("image.bin");
  WriteFile(path, Pattern(100));
  UniqueHandle writer(::CreateFileA(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer.valid()) << ::GetLastError();

  ImageFile file(path);
  ASSERT_TRUE(file.IsOpen()) << ImageFile::ErrorText(file.OpenError());
  EXPECT_EQ(file.Size(), 100);
  const std::uint8_t fresh[] = {0xAA, 0xBB};
  OVERLAPPED at50{};
  at50.Offset = 50;
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writer.get(), fresh, sizeof fresh, &written, &at50));
  std::array<std::uint8_t, 4> out{};
  ASSERT_EQ(file.ReadAt(49, out), 4);
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{Pattern(100)[49], 0xAA, 0xBB, Pattern(100)[52]}));

  writer.reset();
  EXPECT_TRUE(::DeleteFileA(path.c_str())) << ::GetLastError();
  // Reads go on until the updater closes the file; the last ones come short at its end.
  EXPECT_EQ(file.ReadAt(98, out), 2);
  EXPECT_EQ(out[0], Pattern(100)[98]);
  EXPECT_EQ(file.ReadAt(100, out), 0);
  file.Close();
  EXPECT_FALSE(IsExistingFile(path));
}

TEST(OwnExecutablePathTest, IsThisVeryProgram) {
  const std::string path = OwnExecutablePath();
  ASSERT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  std::string name = std::filesystem::path(path).filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_EQ(name, "vexor_update_tests.exe");
  // The system finds this program's own module by that path.
  EXPECT_EQ(::GetModuleHandleA(path.c_str()), ::GetModuleHandleA(nullptr)) << path;
}

}  // namespace
}  // namespace vexor
