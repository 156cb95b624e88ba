// Paths and texts on their way into and out of the W functions: UTF-8 inside the program, UTF-16
// for the system, so that a folder whose letters the ANSI code page lacks is still found.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "FileWrite.h"
#include "ImageFile.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "Win32Utf16.h"

namespace vexor {
namespace {

using testing::TempDir;

struct ConversionCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

TEST(Utf16Test, UsesTheWholeTextBothWays) {
  const ConversionCase cases[] = {
      {"Empty", "", L""},
      {"Ascii", "C:\\tmp\\a.exe", L"C:\\tmp\\a.exe"},
      {"Cyrillic", "C:\\\xD0\x9F\xD1\x80\\a.exe", L"C:\\\x041F\x0440\\a.exe"},
      {"PastTheBasicPlane", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"NulInside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  }
}

TEST(Utf16Test, IllFormedInputBecomesTheReplacementCharacter) {
  EXPECT_EQ(Utf16FromUtf8("a\xFF"
                          "b"),
            L"a\xFFFD"
            L"b");
  EXPECT_EQ(Utf8FromUtf16(std::wstring(L"a\xD800"
                                       L"b")),
            "a\xEF\xBF\xBD"
            "b");
}

// A folder named "Пр" (no letter of it in a Western ANSI code page) holding the files.
class CyrillicPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::CreateDirectoryW(Utf16FromUtf8(folder_).c_str(), nullptr)) << ::GetLastError();
  }

  // The file at path as the system has it, read through the W functions only; "missing" when
  // there is none.
  static std::string ContentsOf(const std::string& path) {
    const UniqueHandle file(::CreateFileW(Utf16FromUtf8(path).c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return "missing";
    char bytes[256];
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr)) return "unreadable";
    return std::string(bytes, got);
  }

  static void Create(const std::string& path, const std::string& bytes) {
    const UniqueHandle file(::CreateFileW(Utf16FromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid()) << ::GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }

  TempDir dir_;
  const std::string folder_ = dir_.Path("\xD0\x9F\xD1\x80");
};

TEST_F(CyrillicPathTest, ReadsTheFileThePathNames) {
  const std::string image = folder_ + "\\a.exe";
  ASSERT_NO_FATAL_FAILURE(Create(image, "image bytes"));
  EXPECT_TRUE(IsExistingFile(image));
  EXPECT_FALSE(IsExistingFile(folder_));
  ImageFile file(image);
  ASSERT_TRUE(file.IsOpen()) << file.OpenError();
  EXPECT_EQ(file.Size(), 11);
  const std::vector<char> whole = ReadWholeFile(image);
  EXPECT_EQ(std::string(whole.begin(), whole.end()), "image bytes");
}

TEST_F(CyrillicPathTest, WritesAndAppendsToTheFileThePathNames) {
  const std::string written = folder_ + "\\out.bin", appended = folder_ + "\\report.jsonl";
  const std::string bytes = "packed";
  WriteFileAtomically(written, bytes, std::nullopt);
  EXPECT_EQ(ContentsOf(written), "packed");
  AppendDurably(appended, "one\n");
  AppendDurably(appended, "two\n");
  EXPECT_EQ(ContentsOf(appended), "one\ntwo\n");
}

}  // namespace
}  // namespace vexor
