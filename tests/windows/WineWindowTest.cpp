// Prg_Vexor.exe, the window as built for Windows, run under Wine on a virtual display (Xvfb)
// against the native simulator on pseudo-terminals offered as COM ports, and driven from outside
// as the operator would drive it: vexor-window-driver.exe finds the window, reads its controls
// and presses its buttons, as another Windows program on the same desk.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "FlashHarness.h"
#include "FormDesign.h"
#include "PtyPair.h"
#include "SignedImages.h"
#include "TestFiles.h"
#include "Texts.h"
#include "WineDesktop.h"
#include "WinePortsFixture.h"
#include "WinePrefix.h"

namespace vexor::windows_test {
namespace {

using namespace std::chrono_literals;
using vexor::testing::ChildOptions;
using vexor::testing::ChildProcess;
using vexor::testing::Contains;
using vexor::testing::kDescription;
using vexor::testing::LastLine;
using vexor::testing::PtyPair;

const std::string kWindowExe = VEXOR_WINDOWS_BUILD "/Prg_Vexor.exe";
const std::string kDriverExe = VEXOR_WINDOWS_BUILD "/vexor-window-driver.exe";
// The window as a line builds it with -DVEXOR_TRUSTED_KEYS: it trusts the test signer only.
const std::string kTrustedWindowExe = VEXOR_WINDOWS_BUILD "/Prg_Vexor_trusted.exe";

// How long the driver waits for what a step brings; a whole update at full speed under Wine
// takes a few seconds.
const std::string kWait = "30000";

class WineWindowTest : public WinePortsFixture {
 protected:
  static void SetUpTestSuite() {
    display_ = new WineDesktop();
    ASSERT_NO_FATAL_FAILURE(display_->Start(kDriverExe));
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WinePortsFixture::SetUp());
    // After the ports: offering them may restart the Wine server, which ends its programs.
    driver_.emplace(kDriverExe);
  }

  // One command to the window's driver; its answer.
  std::string Drive(const std::string& command) { return (*driver_)(command); }

  // The window on the fixture's image, up and listed ports and all, before the test goes on.
  std::unique_ptr<ChildProcess> StartWindow(ChildOptions options = {}) {
    return StartProgram({kWindowExe, WindowsPath(image_)}, std::move(options));
  }

  // The window as `command` starts it (the program, then its arguments), up and listed ports
  // and all.
  std::unique_ptr<ChildProcess> StartProgram(std::vector<std::string> command,
                                             ChildOptions options = {}) {
    options.environment.merge(WineEnvironment());
    command.insert(command.begin(), kWineRun);
    auto window = std::make_unique<ChildProcess>(command, options);
    EXPECT_EQ(Drive("wait-window " + kWait), "");
    return window;
  }

  static WineDesktop* display_;
  std::optional<WindowDriver> driver_;
};

WineDesktop* WineWindowTest::display_ = nullptr;

TEST_F(WineWindowTest, OpensAsDesignedWithTheImagesCaptionAndTheRegistrysPorts) {
  auto sim = StartSimOn("COM7", {"--timeout", "60"});
  auto window = StartWindow();
  EXPECT_EQ(Drive("caption"), kDescription);
  EXPECT_EQ(Drive("client-size"), "451x597");
  EXPECT_EQ(Drive("frame"), "caption|close");
  const std::string offset = Drive("centre-offset");
  const auto comma = offset.find(',');
  ASSERT_NE(comma, std::string::npos) << offset;
  EXPECT_LE(std::abs(std::stoi(offset.substr(0, comma))), 1) << offset;
  EXPECT_LE(std::abs(std::stoi(offset.substr(comma + 1))), 1) << offset;
  // COM7 leads to the simulator; COM8 leads nowhere and cannot be opened, so it is counted but
  // not listed. Serial ports Wine finds on the machine itself (COM1...) come before them.
  const std::string items = "|" + Drive("items") + "|";
  EXPECT_TRUE(Contains(items, "|COM7|")) << items;
  EXPECT_FALSE(Contains(items, "|COM8|")) << items;
  EXPECT_EQ(Drive("text Memo1"),
            WindowsPath(image_) + "|" + std::to_string(SerialCommNames().size()));
  for (const design::ControlDesign& control : design::kControls) {
    if (control.id == design::Control::Form1) continue;
    const std::string name(control.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(Drive("geometry " + name),
              std::to_string(control.x) + "," + std::to_string(control.y) + "," +
                  std::to_string(control.width) + "x" + std::to_string(control.height));
    EXPECT_EQ(Drive("visible " + name), control.visible ? "1" : "0");
  }
  // Tab goes through the port list's items, the log, the search button and Test (Ask is hidden).
  EXPECT_EQ(Drive("tab-order"), Drive("items") + "|Memo1|Button1|btTst");
  EXPECT_EQ(Drive("text Panel1"), "UpLoad step 1 of 4");
  EXPECT_EQ(Drive("text Label1"), "Select COM port");
  EXPECT_EQ(Drive("text Button1"), "Поиск порта");
  EXPECT_EQ(Drive("text btTst"), "Test");

  EXPECT_EQ(Drive("close"), "");
  EXPECT_EQ(window->Wait(), 0);
  sim->Signal(SIGTERM);
  sim->Wait();
}

TEST_F(WineWindowTest, ClickOnThePortRunsTheWholeUpdateAndAskReachesTheDevice) {
  // The device stays in test mode until the window hangs up.
  auto sim = StartSimOn("COM7", {"--block-size", "100", "--linger", "forever"});
  auto window = StartWindow();
  ASSERT_EQ(Drive("click-item COM7"), "");
  EXPECT_EQ(Drive("wait-text Panel1 " + kWait + " UpLoad step 4 of 4"), "");
  EXPECT_EQ(Drive("text Label1"), "Test mode");
  EXPECT_EQ(Drive("visible btAsk"), "1");
  EXPECT_EQ(Drive("visible RadioGroup1"), "0");
  EXPECT_EQ(Drive("wait-log " + kWait + " ASK084 999"), "");
  EXPECT_EQ(Drive("wait-log " + kWait + " ASK100 000"), "");

  // Ask: the device answers each ask byte (0x69) with a line, which reaches the log.
  EXPECT_EQ(Drive("click btAsk"), "");
  EXPECT_EQ(Drive("wait-log " + kWait + " TAG none 1"), "");
  EXPECT_EQ(Drive("click btAsk"), "");
  EXPECT_EQ(Drive("wait-log " + kWait + " TAG none 2"), "");

  // Closing the window hangs up the port, which ends the device's test mode.
  EXPECT_EQ(Drive("close"), "");
  EXPECT_EQ(window->Wait(), 0);
  EXPECT_EQ(sim->Wait(), 0);
  const std::string verdict = LastLine(sim->Out());
  EXPECT_EQ(verdict.rfind("OK: 20000 bytes in ", 0), 0u) << verdict;
  EXPECT_TRUE(Contains(verdict, "identity RFID-X(1-65535) ")) << verdict;
  EXPECT_TRUE(Contains(verdict, "2 asks answered in test mode")) << verdict;
}

// A one-file window built with trusted keys and signed by one of them: the whole update, and the
// device verifies every byte. The same file with one payload byte changed shows why in a box
// and ends before any port is polled.
TEST_F(WineWindowTest, ASignedOneFileWindowUpdatesAndATamperedCopyIsRefused) {
  const testing::Bytes payload = testing::Pattern(0x1000, 3);
  const testing::Bytes signedWindow = testing::SignedImageBytes(
      testing::ReadFile(kTrustedWindowExe), payload, kDescription, testing::TestSignerSecret());
  const std::string oneFile = dir_.Path("Prg_Vexor_signed.exe");
  testing::WriteFile(oneFile, signedWindow);
  {
    auto sim = StartSimOn("COM7", {"--block-size", "100", "--linger", "forever"}, oneFile);
    ChildOptions options;
    options.environment = WineEnvironment();
    auto window = std::make_unique<ChildProcess>(std::vector<std::string>{kWineRun, oneFile},
                                                 options);
    ASSERT_EQ(Drive("wait-window " + kWait), "");
    ASSERT_EQ(Drive("click-item COM7"), "");
    EXPECT_EQ(Drive("wait-text Panel1 " + kWait + " UpLoad step 4 of 4"), "");
    EXPECT_EQ(Drive("close"), "");
    EXPECT_EQ(window->Wait(), 0);
    EXPECT_EQ(sim->Wait(), 0);
    const std::string verdict = LastLine(sim->Out());
    EXPECT_EQ(verdict.rfind("OK: ", 0), 0u) << verdict;
  }

  testing::Bytes tampered = signedWindow;
  tampered[tampered.size() - std::string(kDescription).size() - 8 - 0x800] ^= 0x01;
  const std::string tamperedFile = dir_.Path("Prg_Vexor_tampered.exe");
  testing::WriteFile(tamperedFile, tampered);
  ChildOptions options;
  options.environment = WineEnvironment();
  auto window = std::make_unique<ChildProcess>(std::vector<std::string>{kWineRun, tamperedFile},
                                               options);
  const std::string box = Drive("wait-box " + kWait + " Error");
  EXPECT_TRUE(Contains(box, "untrusted image '")) << box;
  EXPECT_TRUE(Contains(box, "Prg_Vexor_tampered.exe': its signature does not match its contents"))
      << box;
  EXPECT_FALSE(window->Exited()) << "ended before the operator saw the box";
  EXPECT_EQ(Drive("box-ok"), "");
  EXPECT_EQ(window->Wait(), design::kEndProgramStatus);
}

TEST_F(WineWindowTest, DeviceErrorShowsTheDialogAndTheProgramEndsAfterOk) {
  auto sim = StartSimOn("COM7", {"--error-line", "Err   001", "--error-at", "2"});
  auto window = StartWindow();
  ASSERT_EQ(Drive("click-item COM7"), "");
  EXPECT_EQ(Drive("wait-box " + kWait + " Error"), "Ошибка \"Несоответствие модели\"");
  EXPECT_FALSE(window->Exited()) << "ended before the operator saw the box";
  EXPECT_EQ(Drive("box-ok"), "");
  EXPECT_EQ(window->Wait(), design::kEndProgramStatus);
  EXPECT_EQ(sim->Wait(), 0);
}

// Line noise ahead of the first request: tens of thousands of lines (CR, LF and NUL among the
// bytes, lines of every length) at the line's full speed. The window keeps answering while they
// come, the log keeps the newest 10,000 lines, every request among them, and the update ends in
// test mode with no noise line taken for a device error.
TEST_F(WineWindowTest, LineNoiseFloodLeavesTheNewestLinesAndTheUpdateWhole) {
  auto sim = StartSimOn("COM7", {"--block-size", "100", "--garbage", "700000", "--timeout", "60"});
  auto window = StartWindow();
  ASSERT_EQ(Drive("click-item COM7"), "");
  // The noise alone takes Wine some 25 s on an idle machine; a loaded one needs more.
  EXPECT_EQ(Drive("wait-text Panel1 120000 UpLoad step 4 of 4"), "");
  EXPECT_EQ(sim->Wait(std::chrono::seconds(120)), 0) << sim->Out();
  const std::string verdict = LastLine(sim->Out());
  EXPECT_EQ(verdict.rfind("OK: 20000 bytes in 79 blocks verified", 0), 0u) << verdict;
  // 79 blocks of 0x100 and the identity record's request.
  EXPECT_EQ(Drive("count-log ASK"), std::to_string(design::kLogLineLimit) + " 80");
  EXPECT_FALSE(window->Exited()) << "no noise line may pass for a device error";
  EXPECT_EQ(Drive("close"), "");
  EXPECT_EQ(window->Wait(), 0);
}

// Test opens the last port of the list (COM8 here) and sends it the identity record as the
// answer to a request for block 999 of 0x044 bytes: a frame of 68 bytes.
TEST_F(WineWindowTest, TestOpensTheLastPortAndSendsTheIdentityFrame) {
  PtyPair first, last;
  OfferTerminal("COM7", first.slavePath);
  OfferTerminal("COM8", last.slavePath);
  auto window = StartWindow();
  const std::string items = Drive("items");
  ASSERT_TRUE(items.ends_with("COM7|COM8")) << items;
  ASSERT_EQ(Drive("click btTst"), "");
  EXPECT_EQ(Drive("wait-text Panel1 " + kWait + " UpLoad step 4 of 4"), "");
  EXPECT_EQ(Drive("text Label1"), "Test mode");

  // The frame, unstuffed: the model's name, zeros, the time stamp at 58.
  std::vector<std::uint8_t> frame;
  for (std::uint8_t byte : last.Receive(1, 10s)) frame.push_back(byte);
  while (frame.empty() || frame.back() != 0xC0) {
    const auto more = last.Receive(1, 5s);
    if (more.empty()) break;
    frame.insert(frame.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(frame.empty());
  ASSERT_EQ(frame.back(), 0xC0);
  std::vector<std::uint8_t> record;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    if (frame[i] == 0xDB && i + 2 < frame.size()) {
      record.push_back(frame[++i] == 0xDC ? 0xC0 : 0xDB);
    } else {
      record.push_back(frame[i]);
    }
  }
  ASSERT_EQ(record.size(), 68u);
  const std::string name = "RFID-X(1-65535)";
  EXPECT_EQ(std::string(record.begin(), record.begin() + name.size()), name);
  EXPECT_TRUE(std::all_of(record.begin() + name.size(), record.begin() + 58,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(first.Receive(1, 300ms).empty()) << "the first port was opened";

  EXPECT_EQ(Drive("close"), "");
  EXPECT_EQ(window->Wait(), 0);
}

// Paths in letters the ANSI code page lacks ("Пр" is "??" in a Western one) are shown whole
// wherever the window names its image: the caption, the log and the box.
const std::string kCyrillicFolder = "Пр";

// A missing image named on the command line: its path comes from the UTF-16 command line.
TEST_F(WineWindowTest, ACyrillicPathOnTheCommandLineIsShownWhole) {
  std::filesystem::create_directory(dir_.Path(kCyrillicFolder));
  const std::string missing = WindowsPath(dir_.Path(kCyrillicFolder) + "/нет.bin");
  auto sim = StartSimOn("COM7", {"--timeout", "60"});
  auto window = StartProgram({kWindowExe, missing});
  EXPECT_EQ(Drive("caption"), std::string(texts::kErrorOpenFile) + "\"" + missing + "\"");
  EXPECT_EQ(Drive("text Memo1"), missing + "|" + std::to_string(SerialCommNames().size()));
  ASSERT_EQ(Drive("click-item COM7"), "");
  EXPECT_EQ(Drive("wait-box " + kWait + " Error"), "нет доступа к " + missing);
  EXPECT_EQ(Drive("box-ok"), "");
  EXPECT_EQ(window->Wait(), design::kEndProgramStatus);
  sim->Signal(SIGTERM);
  sim->Wait();
}

// A one-file image (the window with the region appended) in a Cyrillic folder: the program finds
// its own file by the path the system gives in UTF-16, and names it whole once it is gone.
TEST_F(WineWindowTest, AOneFileImageInACyrillicFolderFindsItselfAndIsNamedWhole) {
  std::filesystem::create_directory(dir_.Path(kCyrillicFolder));
  const std::string exe = dir_.Path(kCyrillicFolder) + "/a.exe";
  vexor::testing::Bytes oneFile = vexor::testing::ReadFile(kWindowExe);
  const vexor::testing::Bytes image = vexor::testing::ReadFile(image_);
  oneFile.insert(oneFile.end(), image.end() - static_cast<std::ptrdiff_t>(vexor::testing::kRegion),
                 image.end());
  vexor::testing::WriteFile(exe, oneFile);
  auto sim = StartSimOn("COM7", {"--timeout", "60"});
  auto window = StartProgram({exe});
  EXPECT_EQ(Drive("caption"), kDescription) << "the image was not read from the program's own file";
  EXPECT_EQ(Drive("text Memo1"), WindowsPath(exe) + "|" + std::to_string(SerialCommNames().size()));
  // Gone before the device's first request: the box names the file it looked for.
  std::filesystem::remove(exe);
  ASSERT_EQ(Drive("click-item COM7"), "");
  EXPECT_EQ(Drive("wait-box " + kWait + " Error"), "нет доступа к " + WindowsPath(exe));
  EXPECT_EQ(Drive("box-ok"), "");
  EXPECT_EQ(window->Wait(), design::kEndProgramStatus);
  sim->Signal(SIGTERM);
  sim->Wait();
}

}  // namespace
}  // namespace vexor::windows_test
