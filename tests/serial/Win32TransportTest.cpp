// The transport on Windows without a device: what the probe and the open say of paths that are
// no free serial port.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "SystemErrors.h"
#include "TestFiles.h"
#include "Transport.h"
#include "UniqueHandle.h"

namespace vexor::serial {
namespace {

using vexor::testing::TempDir;

TEST(ProbeTransport, TheOpenAndTheProbeAgreeOnEveryKind) {
  TempDir dir;
  const std::string plainFile = dir.Path("image.bin");
  std::ofstream(plainFile) << "not a port";
  // Another program holding a file with no sharing: the same refusal as a port in use.
  const std::string heldFile = dir.Path("held.bin");
  std::ofstream(heldFile) << "held";
  const UniqueHandle holder(::CreateFileA(heldFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid()) << ::GetLastError();
  std::filesystem::create_directory(dir.Path("folder"));
  const struct {
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"\\\\.\\COM250", ErrorKind::Gone},
      {dir.Path("ttyUSB9"), ErrorKind::Gone},
      {plainFile, ErrorKind::NotASerialPort},
      {"\\\\.\\NUL", ErrorKind::NotASerialPort},
      {heldFile, ErrorKind::Busy},
      {dir.Path("folder"), ErrorKind::Other},
  };
  for (const auto& c : cases) {
    const int probed = ProbeTransport(c.path);
    EXPECT_EQ(KindOfError(probed), c.kind) << c.path << ": " << SystemErrorText(probed);
    int opened = -1;
    const auto link = OpenTransport(c.path, &opened);
    EXPECT_EQ(opened, probed) << c.path << ": " << SystemErrorText(opened);
    EXPECT_EQ(link, nullptr) << c.path;
  }
  // Neither left the file it could open held: it opens with no sharing again.
  EXPECT_TRUE(UniqueHandle(::CreateFileA(plainFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                         nullptr, OPEN_EXISTING, 0, nullptr))
                  .valid());
}

}  // namespace
}  // namespace vexor::serial
