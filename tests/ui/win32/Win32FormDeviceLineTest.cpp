// A device line's way into the Win32 window's Memo1, as the receiver sends it: from the
// receiver's thread through WM_DEVICE_LINE, the controller and the log's batch; a NUL in it shows
// as U+FFFD.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildControl.h"
#include "FormDesign.h"
#include "TestFiles.h"
#include "Win32Form1.h"
#include "Win32Utf16.h"

namespace vexor::win32 {
namespace {

using namespace std::chrono_literals;

// The port the test plays: it keeps the receiver's line callback for the test to call.
class PlayedLink : public PortLink {
 public:
  explicit PlayedLink(LineCallback* onLine) : onLine_(onLine) {}
  void Write(std::span<const std::uint8_t>) override {}
  void StartReceiving(LineCallback onLine, LossCallback) override { *onLine_ = std::move(onLine); }
  void StopReceiving() override {}
  void CancelWrites() override {}

 private:
  LineCallback* onLine_;
};

std::wstring TextOf(HWND form, design::Control control) {
  const HWND found = testing::ChildControl(form, ControlId(control));
  if (found == nullptr) return L"(no control)";
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(found)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(found, text.data(), static_cast<int>(text.size()))));
  return text;
}

TEST(Win32FormDeviceLineTest, ANulInADeviceLineReachesMemo1AsTheReplacementCharacter) {
  testing::TempDir dir;
  const std::string image = dir.Path("image.bin");
  testing::WriteFile(image, testing::ImageBytes({}, testing::Pattern(0x300), "VX(1-9) x"));
  PortLink::LineCallback onLine;
  PortSource ports;
  ports.enumerate = [] {
    serial::PortInfo port;
    port.name = "COM9";
    port.devicePath = serial::DevicePathOf(port.name);
    return serial::PortEntries{{port}, 1};
  };
  ports.probe = [](const std::string&) { return true; };
  ports.open = [&onLine](const std::string&, serial::PortError*) {
    return std::unique_ptr<PortLink>(std::make_unique<PlayedLink>(&onLine));
  };
  const char* argv[] = {"Prg_Vexor", image.c_str()};
  TForm1 form(2, argv, std::move(ports));
  form.SelectPort(0);
  ASSERT_TRUE(onLine) << "the port was not opened";

  std::thread receiver([&onLine] { onLine(std::string("A\0B", 3)); });
  const std::wstring expected =
      L"A\xFFFD"
      L"B";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::wstring memo = TextOf(form.Handle(), design::Control::Memo1);
  while (!memo.ends_with(expected) && std::chrono::steady_clock::now() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    form.ProcessEvents();
    memo = TextOf(form.Handle(), design::Control::Memo1);
  }
  receiver.join();
  EXPECT_EQ(memo, Utf16FromUtf8(image) + L"\r\n1\r\n" + expected);
}

}  // namespace
}  // namespace vexor::win32
