// vexor-pack.exe under Wine: a description typed as UTF-16 on the Windows command line is stored
// in Windows-1251, and one with characters Windows-1251 lacks is refused, as on Linux; paths typed
// the same way name the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "WinePrefix.h"

namespace vexor::windows_test {
namespace {

using vexor::testing::ImageBytes;
using vexor::testing::Pattern;
using vexor::testing::ReadFile;
using vexor::testing::TempDir;
using vexor::testing::Text;
using vexor::testing::WriteFile;

const std::string kPackExe = VEXOR_WINDOWS_BUILD "/vexor-pack.exe";

class WinePackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  static void TearDownTestSuite() { StopServer(); }

  // vexor-pack.exe packing fw into OUT with the description given as `option` TEXT; its status.
  int Pack(const std::string& option, const std::string& text, std::string* out) {
    const int status = RunQuietly({kWineRun, kPackExe, "--payload", WindowsPath(dir_.Path("fw")),
                                   option, text, "-o", WindowsPath(dir_.Path("out"))},
                                  dir_.Path("stdout"));
    *out = Text(ReadFile(dir_.Path("stdout")));
    return status;
  }

  TempDir dir_;
};

TEST_F(WinePackTest, ACyrillicDescriptionIsStoredInWindows1251) {
  WriteFile(dir_.Path("fw"), Pattern(100));
  std::string out;
  ASSERT_EQ(Pack("--description", "Прибор(1-9) тест", &out), 0) << out;
  const std::string cp1251 = "\xcf\xf0\xe8\xe1\xee\xf0(1-9) \xf2\xe5\xf1\xf2";
  EXPECT_EQ(ReadFile(dir_.Path("out")), ImageBytes({}, Pattern(100), cp1251));
  EXPECT_NE(out.find("description \"Прибор(1-9) тест\" (16 bytes)"), std::string::npos) << out;
}

TEST_F(WinePackTest, ADescriptionWithCharactersWindows1251LacksIsRefused) {
  WriteFile(dir_.Path("fw"), Pattern(100));
  std::string out;
  EXPECT_EQ(Pack("--description", "Прибор ☃", &out), 64);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("out")));
}

// Paths in letters the ANSI code page lacks name the files read and written, and are printed
// whole.
TEST_F(WinePackTest, CyrillicPathsNameTheFilesReadAndWritten) {
  const std::string folder = dir_.Path("Пр");
  std::filesystem::create_directory(folder);
  WriteFile(folder + "/прошивка.bin", Pattern(100));
  const std::string output = WindowsPath(folder + "/образ.bin");
  const int status =
      RunQuietly({kWineRun, kPackExe, "--payload", WindowsPath(folder + "/прошивка.bin"),
                  "--description", "VX(1-9) x", "-o", output},
                 dir_.Path("stdout"));
  const std::string out = Text(ReadFile(dir_.Path("stdout")));
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(ReadFile(folder + "/образ.bin"), ImageBytes({}, Pattern(100), "VX(1-9) x"));
  EXPECT_EQ(out.rfind("wrote " + output + ": ", 0), 0u) << out;
}

}  // namespace
}  // namespace vexor::windows_test
