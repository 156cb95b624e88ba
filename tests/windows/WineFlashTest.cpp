// vexor-flash.exe (and vexor-pack.exe) as built for Windows, run under Wine against the native
// simulator on pseudo-terminals that the Wine prefix offers as COM ports: the end-to-end cases
// every build shares (FlashEndToEndCases.h) with the Wine runner, and those of Windows alone:
// Ctrl-C, Windows port names, parallel COM ports, the port list's order, adapter timers, records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FlashEndToEndCases.h"
#include "FlashHarness.h"
#include "FlashRunner.h"
#include "PortDiscovery.h"
#include "PtyPair.h"
#include "TestFiles.h"
#include "UniqueFd.h"
#include "WinePortsFixture.h"
#include "WinePrefix.h"

namespace vexor::windows_test {
namespace {

using namespace std::chrono_literals;
using vexor::testing::ChildOptions;
using vexor::testing::ChildProcess;
using vexor::testing::Contains;
using vexor::testing::ExpectedOutcome;
using vexor::testing::FlashEndToEndTest;
using vexor::testing::FlashPort;
using vexor::testing::LastLine;
using vexor::testing::Lines;
using vexor::testing::PtyPair;
using vexor::testing::ReadFile;
using vexor::testing::WriteFile;

const std::string kFlashExe = VEXOR_WINDOWS_BUILD "/vexor-flash.exe";
const std::string kPackExe = VEXOR_WINDOWS_BUILD "/vexor-pack.exe";

// How the flasher names the port COM7 in its messages.
const std::string kCom7 = R"(\\.\COM7)";

// Well inside what the flasher promises for a hang-up, and far below any poll or silence limit.
constexpr auto kPrompt = 5s;

// The Windows build as the shared end-to-end cases run it: vexor-flash.exe and vexor-pack.exe
// under Wine, files named by their Z: paths, the devices on the prefix's COM7 and COM8.
class WineRunner : public vexor::testing::FlashRunner {
 public:
  void SetUp() override {
    static const bool started = [] {
      StartServer();
      return true;
    }();
    (void)started;
    std::filesystem::create_directories(kPortsDir);
    ASSERT_NO_FATAL_FAILURE(OfferPorts({{"COM7", Link("COM7")}, {"COM8", Link("COM8")}}));
  }
  void TearDown() override {
    for (const char* com : kComs) std::filesystem::remove(Link(com));
  }

  std::string Flasher() const override { return kFlashExe; }
  std::string Packer() const override { return kPackExe; }
  std::string ExecutableSuffix() const override { return ".exe"; }
  std::string PathOf(const std::string& unixPath) const override { return WindowsPath(unixPath); }
  std::unique_ptr<ChildProcess> Start(const std::string& program, std::vector<std::string> args,
                                      ChildOptions options) const override {
    args.insert(args.begin(), {kWineRun, program});
    options.environment.merge(WineEnvironment());
    return std::make_unique<ChildProcess>(args, options);
  }
  std::unique_ptr<ChildProcess> StartDevice(int slot, std::vector<std::string> argv,
                                            FlashPort* port) override {
    argv.insert(argv.end(), {"--link", Link(kComs[slot])});
    auto sim = std::make_unique<ChildProcess>(argv);
    const std::string terminal = sim->FirstLine();
    EXPECT_EQ(terminal.rfind("/dev/", 0), 0u) << "the simulator did not start: " << terminal;
    *port = PortOf(slot);
    return sim;
  }
  FlashPort OfferDevice(int slot, const std::string& terminal) override {
    std::filesystem::remove(Link(kComs[slot]));
    std::filesystem::create_symlink(terminal, Link(kComs[slot]));
    return PortOf(slot);
  }
  std::optional<std::string> HangUpReason() const override { return std::nullopt; }

 private:
  static constexpr const char* kComs[] = {"COM7", "COM8"};
  static std::string Link(const std::string& com) { return kPortsDir + "/" + com; }
  static FlashPort PortOf(int slot) { return {kComs[slot], std::string(R"(\\.\)") + kComs[slot]}; }
};

// Wine's server, started by the first shared case of this program, ends with the program.
class WineServerStop : public ::testing::Environment {
 public:
  void TearDown() override { StopServer(); }
};
const auto* const wineServerStop = ::testing::AddGlobalTestEnvironment(new WineServerStop);

WineRunner wineRunner;
INSTANTIATE_TEST_SUITE_P(Wine, FlashEndToEndTest, ::testing::Values(&wineRunner),
                         [](const auto&) { return "Wine"; });

// The cases below run under Wine only: the Windows port names (COM42, \\.\COM7), the prefix's
// registry (port order, adapter timers) and Wine's console.
class WineFlashTest : public WinePortsFixture {
 protected:
  // One Wine server for the tests of this program that run Windows programs.
  static void SetUpTestSuite() { StartServer(); }
  static void TearDownTestSuite() { StopServer(); }

  // A Windows program under Wine; by default vexor-flash.exe.
  static std::unique_ptr<ChildProcess> StartWine(std::vector<std::string> args,
                                                 ChildOptions options = {},
                                                 const std::string& program = kFlashExe) {
    args.insert(args.begin(), {kWineRun, program});
    options.environment.merge(WineEnvironment());
    return std::make_unique<ChildProcess>(args, options);
  }

  std::string WindowsImage() const { return WindowsPath(image_); }
};

// Ctrl-C reaches a Windows program under Wine as SIGINT to its process: Wine hands it to the
// console control handlers as CTRL_C_EVENT. (Natively the stops are Linux signals, SIGHUP and
// SIGTERM too, with their own case in tests/tools/flash.)
TEST_F(WineFlashTest, CtrlCEndsWithStatus130AtOnceEvenInsideAStuckWrite) {
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck ? "a frame stuck on a device that takes no data" : "while polling");
    PtyPair device;
    // A second descriptor on the host's side: the test stops the host's output there.
    const UniqueFd hostSide(
        ::open(device.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(hostSide.valid());
    OfferTerminal("COM7", device.slavePath);
    auto flash = StartWine({"-p", "COM7", "-i", WindowsImage()});
    ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Out() << flash->Err();
    ASSERT_EQ(device.Receive(5).size(), 5u) << "no poll came" << flash->Out() << flash->Err();
    if (stuck) {
      ASSERT_EQ(::tcflow(hostSide.get(), TCOOFF), 0);
      device.Send("ASKFFF 001\r");
      ASSERT_TRUE(flash->WaitForOutput("UpLoad step 3 of 4")) << flash->Out() << flash->Err();
      ASSERT_TRUE(device.Receive(1, 500ms).empty()) << "the frame got through";
    }
    const auto interrupted = std::chrono::steady_clock::now();
    flash->Signal(SIGINT);
    EXPECT_EQ(flash->Wait(20s), 130) << flash->Out() << flash->Err();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, kPrompt);
    EXPECT_EQ(LastLine(flash->Err()).rfind("STOP COM7: interrupted (SIGINT) ", 0), 0u)
        << flash->Err();
  }
}

TEST_F(WineFlashTest, PortThatDoesNotExistEndsWithStatus1) {
  auto flash = StartWine({"-p", "COM42", "-i", WindowsImage()});
  EXPECT_EQ(flash->Wait(), 1);
  const std::string err = flash->Err();
  EXPECT_EQ(Lines(err).size(), 1u) << err;
  // The ports named as people know them, in the reason too.
  EXPECT_EQ(err.rfind("FAIL COM42: cannot open COM42: ", 0), 0u) << err;
  EXPECT_TRUE(Contains(err, "COM7")) << "the ports that do exist are named: " << err;
  EXPECT_FALSE(Contains(err, R"(\\.\)")) << err;
  EXPECT_FALSE(Contains(flash->Out(), "UpLoad step 2")) << flash->Out();
}

TEST_F(WineFlashTest, TwoPortsRunInParallelEachVerified) {
  auto com7 = StartSimOn("COM7", {});
  auto com8 = StartSimOn("COM8", {"--block-size", "FFF"});
  auto flash = StartWine({"-p", "COM7", "-p", "COM8", "-i", WindowsImage()});
  EXPECT_EQ(flash->Wait(), 0) << flash->Out() << flash->Err();
  for (auto* sim : {com7.get(), com8.get()}) {
    EXPECT_EQ(sim->Wait(), 0);
    EXPECT_EQ(LastLine(sim->Out()).rfind("OK: 20000 bytes", 0), 0u) << sim->Out();
  }
  for (const std::string port : {R"(\\.\COM7)", R"(\\.\COM8)"}) {
    EXPECT_TRUE(Contains(flash->Out(), ExpectedOutcome("OK", port, "updated in "))) << flash->Out();
  }
}

// An image in a folder whose letters the ANSI code page lacks: its path comes from the UTF-16
// command line, the image is read by it, and it is printed and recorded whole.
TEST_F(WineFlashTest, AnImageInACyrillicFolderUpdatesTheDevice) {
  const std::string folder = dir_.Path("Пр");
  std::filesystem::create_directory(folder);
  const std::string image = folder + "/образ.bin";
  std::filesystem::copy_file(image_, image);
  const std::string report = folder + "/отчёт.jsonl";
  auto sim = StartSimOn("COM7", {});
  auto flash = StartWine({"-p", "COM7", "-i", WindowsPath(image), "--report", WindowsPath(report)});
  EXPECT_EQ(flash->Wait(), 0) << flash->Out() << flash->Err();
  EXPECT_EQ(sim->Wait(), 0);
  EXPECT_EQ(LastLine(sim->Out()).rfind("OK: 20000 bytes", 0), 0u) << sim->Out();
  EXPECT_TRUE(Contains(flash->Out(), "image " + WindowsPath(image) + ": ")) << flash->Out();
  EXPECT_TRUE(Contains(flash->Out(), ExpectedOutcome("OK", "COM7", "updated in "))) << flash->Out();
  // The record names the image by its absolute path, in JSON.
  std::string imageInJson;
  for (const char c : WindowsPath(image)) {
    imageInJson += c == '\\' ? std::string(2, c) : std::string(1, c);
  }
  const std::string record = vexor::testing::Text(ReadFile(report));
  EXPECT_TRUE(Contains(record, "\"image\":\"" + imageInJson + "\"")) << record;
}

// The order the window and --list-ports give ports enumerated in this order: the real insertion
// rule (PortDiscovery.h; its own cases are in tests/serial/PortListTest.cpp), every port taken.
std::vector<std::string> InsertionOrder(const std::vector<std::string>& enumerated) {
  std::vector<serial::PortInfo> ports;
  for (const std::string& name : enumerated) {
    serial::PortInfo port;
    port.name = port.devicePath = name;
    ports.push_back(port);
  }
  return serial::BuildPortList(ports, [](const std::string&) { return true; }).items;
}

// An FTDI adapter's timer as its driver keeps it, made in the prefix's registry for COM7 and
// COM8: above 1 ms the flasher says so once, with what to do; --list-ports shows it; the record
// carries it.
TEST_F(WineFlashTest, AnAdaptersLatencyTimerAboveOneMillisecondIsSaidOnceAndRecorded) {
  const std::string bus = R"(HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS)";
  for (const std::string com : {"COM7", "COM8"}) {
    const std::string key = bus + R"(\VID_0403+PID_6001+VX)" + com + R"(A\0000\Device Parameters)";
    int status = -1;
    RunWineTool({"reg", "add", key, "/v", "PortName", "/d", com, "/f"}, &status);
    ASSERT_EQ(status, 0);
    RunWineTool({"reg", "add", key, "/v", "LatencyTimer", "/t", "REG_DWORD", "/d", "16", "/f"},
                &status);
    ASSERT_EQ(status, 0);
  }
  struct RemoveKeys {
    std::string bus;
    ~RemoveKeys() { RunWineTool({"reg", "delete", bus, "/f"}); }
  } removeKeys{bus};

  // The doctor shows the timer of a port that can be used now: COM7 is a free terminal.
  PtyPair device;
  OfferTerminal("COM7", device.slavePath);
  auto list = StartWine({"--list-ports"});
  EXPECT_EQ(list->Wait(), 0) << list->Err();
  const std::vector<std::string> lines = Lines(list->Out());
  const auto com7 = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind(kCom7 + ": ", 0) == 0;
  });
  ASSERT_NE(com7, lines.end()) << list->Out();
  EXPECT_TRUE(Contains(*com7, "latency timer 16 ms: above 1 ms")) << *com7;

  // Two adapters with the timer at 16 ms in one run: said once, with what to do.
  const std::string report = dir_.Path("records.jsonl");
  auto simCom7 = StartSimOn("COM7", {});
  auto simCom8 = StartSimOn("COM8", {});
  auto flash = StartWine(
      {"-q", "-p", "COM7", "-p", "COM8", "-i", WindowsImage(), "--report", WindowsPath(report)});
  EXPECT_EQ(flash->Wait(), 0) << flash->Out() << flash->Err();
  EXPECT_EQ(simCom7->Wait(), 0);
  EXPECT_EQ(simCom8->Wait(), 0);
  const std::vector<std::string> errors = Lines(flash->Err());
  ASSERT_EQ(errors.size(), 1u) << flash->Err();
  EXPECT_TRUE(std::regex_search(
      errors[0], std::regex(R"(warning: \\\\\.\\COM[78]: latency timer 16 ms: above 1 ms)")))
      << errors[0];
  EXPECT_TRUE(Contains(errors[0], "Device Manager")) << errors[0];
  EXPECT_TRUE(Contains(errors[0], "Latency Timer")) << errors[0];
  const std::vector<std::string> records = Lines(vexor::testing::Text(ReadFile(report)));
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& record : records) {
    EXPECT_TRUE(Contains(record, R"("adapter_latency_ms":16,)")) << record;
  }
}

// Wine lists SERIALCOMM's values by their names, \Device\Serial0 (COM1), \Device\Serial1
// (COM2), \Device\Serial10 (COM11), \Device\Serial2 (COM3)..., whatever order the ports were
// registered in; a Unix serial device of the machine (/dev/ttyS0) may take a free number too.
// So the test reads the order Wine gives and holds --list-ports to the rule over it.
TEST_F(WineFlashTest, ListPortsFollowsTheInsertionRuleOverTheRegistrysOrder) {
  std::vector<std::unique_ptr<PtyPair>> devices;
  Ports offered;
  for (const std::string com : {"COM3", "COM1", "COM11", "COM4"}) {
    devices.push_back(std::make_unique<PtyPair>());
    offered.emplace_back(com, devices.back()->slavePath);
  }
  ASSERT_NO_FATAL_FAILURE(OfferPorts(offered));
  const std::vector<std::string> enumerated = SerialCommNames();
  for (const auto& [com, path] : offered) {
    EXPECT_NE(std::find(enumerated.begin(), enumerated.end(), com), enumerated.end())
        << com << " is not in Wine's port list";
  }

  auto list = StartWine({"--list-ports"});
  EXPECT_EQ(list->Wait(), 0) << list->Err();
  std::vector<std::string> listed;
  const std::regex portLine(R"(^\\\\\.\\(COM[0-9]+): (.*)$)");
  for (const std::string& line : Lines(list->Out())) {
    std::smatch match;
    if (!std::regex_match(line, match, portLine)) continue;
    listed.push_back(match[1]);
    const bool ours = std::any_of(offered.begin(), offered.end(),
                                  [&](const auto& port) { return port.first == match[1]; });
    if (ours) {
      EXPECT_EQ(match[2], "free") << line;
    }
  }
  SCOPED_TRACE("Wine's enumeration: " + ::testing::PrintToString(enumerated));
  EXPECT_EQ(listed, InsertionOrder(enumerated)) << list->Out();
}

// Records on Windows: appended one per attempt after what the file held; a report that cannot
// be written ends the flasher before any port is touched.
TEST_F(WineFlashTest, RecordsAreAppendedAndAnUnwritableReportStopsBeforeAnyPort) {
  const std::string report = dir_.Path("line.jsonl");
  const std::string earlier = "{\"earlier\":true}\n";
  WriteFile(report, vexor::testing::Bytes(earlier.begin(), earlier.end()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto sim = StartSimOn("COM7", {});
    auto flash =
        StartWine({"-q", "-p", "COM7", "-i", WindowsImage(), "--report", WindowsPath(report)});
    EXPECT_EQ(flash->Wait(), 0) << flash->Out() << flash->Err();
    EXPECT_EQ(sim->Wait(), 0);
  }
  const std::vector<std::string> lines = Lines(vexor::testing::Text(ReadFile(report)));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\n", earlier);
  for (int i : {1, 2}) EXPECT_TRUE(Contains(lines[i], "\"result\":\"ok\"")) << lines[i];

  PtyPair device;
  OfferTerminal("COM7", device.slavePath);
  const std::string missing = WindowsPath(dir_.Path("no-such-folder")) + "\\line.jsonl";
  auto flash = StartWine({"-p", "COM7", "-i", WindowsImage(), "--report", missing});
  EXPECT_EQ(flash->Wait(), 7) << flash->Out() << flash->Err();
  EXPECT_TRUE(Contains(flash->Err(), "cannot append to '" + missing + "': ")) << flash->Err();
  EXPECT_TRUE(Contains(flash->Err(), "; no device was touched")) << flash->Err();
  EXPECT_TRUE(device.Receive(1, 300ms).empty()) << "the device was polled";
}

}  // namespace
}  // namespace vexor::windows_test
