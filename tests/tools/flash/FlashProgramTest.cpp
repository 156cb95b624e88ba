// vexor-flash as people run it, against vexor-sim (or a device played by the test) over
// pseudo-terminals: the whole update, every way it can end, parallel ports, test mode, the
// output on a terminal and in a log, and the port doctor.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "HeldPort.h"
#include "PtyPair.h"
#include "TestFiles.h"

namespace vexor::flash {
namespace {

using namespace std::chrono_literals;
using vexor::testing::ChildOptions;
using vexor::testing::ChildProcess;
using vexor::testing::Contains;
using vexor::testing::ExpectedOutcome;
using vexor::testing::FlashEndToEndTest;
using vexor::testing::FlashPort;
using vexor::testing::HasControlCharacters;
using vexor::testing::HeldPort;
using vexor::testing::ImageBytes;
using vexor::testing::kComplete;
using vexor::testing::kDescription;
using vexor::testing::kRegion;
using vexor::testing::LastLine;
using vexor::testing::Lines;
using vexor::testing::Pattern;
using vexor::testing::PtyPair;
using vexor::testing::TempDir;
using vexor::testing::WriteFile;

// The native build as the shared end-to-end cases run it: the simulator on a pseudo-terminal of
// its own, the flasher given that terminal's path.
class NativeRunner : public vexor::testing::FlashRunner {
 public:
  std::string Flasher() const override { return VEXOR_FLASH_PROGRAM; }
  std::string Packer() const override { return VEXOR_PACK_PROGRAM; }
  std::string ExecutableSuffix() const override { return ""; }
  std::string PathOf(const std::string& unixPath) const override { return unixPath; }
  std::unique_ptr<ChildProcess> Start(const std::string& program, std::vector<std::string> args,
                                      ChildOptions options) const override {
    args.insert(args.begin(), program);
    return std::make_unique<ChildProcess>(args, options);
  }
  std::unique_ptr<ChildProcess> StartDevice(int, std::vector<std::string> argv,
                                            FlashPort* port) override {
    auto sim = std::make_unique<ChildProcess>(argv);
    const std::string terminal = sim->FirstLine();
    EXPECT_EQ(terminal.rfind("/dev/", 0), 0u) << "the simulator did not start: " << terminal;
    *port = {terminal, terminal};
    return sim;
  }
  FlashPort OfferDevice(int, const std::string& terminal) override { return {terminal, terminal}; }
  std::optional<std::string> HangUpReason() const override { return "device hung up"; }
};

NativeRunner nativeRunner;
INSTANTIATE_TEST_SUITE_P(Native, FlashEndToEndTest, ::testing::Values(&nativeRunner),
                         [](const auto&) { return "Native"; });

// The cases below run on the native build only: the port names, the system's texts, the
// terminal's output, pipes and signals they use are Linux's (the Windows build has its own in
// tests/windows/WineFlashTest.cpp).
class FlashProgramTest : public vexor::testing::FlashFixture {};

// The removal races the simulator's first request (1.5 s after the open): won with room to spare
// natively, not by the flasher's slower start under Wine. The shared case removes the image
// between two requests of a device the test plays.
TEST_F(FlashProgramTest, ImageRemovedBeforeARequestEndsWithStatus3) {
  const std::string served = dir_.Path("served.bin");
  std::filesystem::copy_file(image_, served);
  std::string port;
  auto sim = StartSim({}, &port);
  auto flash = StartFlash({"-p", port, "-i", served});
  // The image passed the check at start; it goes before the first poll brings a request.
  ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Out() << flash->Err();
  std::filesystem::remove(served);
  EXPECT_EQ(flash->Wait(), 3);
  EXPECT_TRUE(Contains(flash->Err(), "image missing at a block request: нет доступа к " + served +
                                         " (no access to the image file)"))
      << flash->Err();
}

TEST_F(FlashProgramTest, PortThatCannotBeOpenedEndsWithStatus1AndSaysWhy) {
  PtyPair held;
  HeldPort holder(held.slavePath);
  const std::string missing = dir_.Path("ttyUSB7");
  const struct {
    std::string port;
    std::string message;
  } cases[] = {
      {held.slavePath, "cannot open " + held.slavePath + ": busy: held by pid " +
                           std::to_string(holder.pid()) + " (" + HeldPort::kCommand + ")"},
      // No such port at all: the ports that do exist, so a slip of the finger shows.
      {missing, "cannot open " + missing +
                    ": no such port (No such file or directory); the "
                    "ports found: " +
                    held.slavePath},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.environment = {{"VEXOR_PORTS", held.slavePath}};
    auto flash = StartFlash({"-p", c.port, "-i", image_}, options);
    EXPECT_EQ(flash->Wait(), 1);
    EXPECT_TRUE(Contains(flash->Err(), c.message)) << flash->Err();
  }
}

TEST_F(FlashProgramTest, NoSuchPortWithNoPortsAtAllSaysSo) {
  const std::string missing = dir_.Path("ttyUSB7");
  ChildOptions options;
  options.environment = {{"VEXOR_PORTS", ""}};
  auto flash = StartFlash({"-p", missing, "-i", image_}, options);
  EXPECT_EQ(flash->Wait(), 1);
  EXPECT_TRUE(Contains(flash->Err(), "cannot open " + missing +
                                         ": no such port (No such file or directory); no serial "
                                         "ports found"))
      << flash->Err();
}

TEST_F(FlashProgramTest, FourPortsRunInParallelEachVerified) {
  std::vector<std::string> ports(4);
  std::vector<std::unique_ptr<ChildProcess>> sims;
  std::vector<std::string> args = {"-i", image_};
  for (std::string& port : ports) {
    sims.push_back(StartSim({}, &port));
    args.insert(args.end(), {"-p", port});
  }
  auto flash = StartFlash(args);
  EXPECT_EQ(flash->Wait(), 0) << flash->Err();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(sims[i]->Wait(), 0) << ports[i];
    EXPECT_EQ(LastLine(sims[i]->Out()).rfind("OK: 20000 bytes", 0), 0u) << sims[i]->Out();
    EXPECT_TRUE(Contains(flash->Out(), ExpectedOutcome("OK", ports[i], "updated in ")))
        << flash->Out();
  }
  // The summary ends it.
  EXPECT_EQ(LastLine(flash->Out()), "4 of 4 updated");
  // Every line but the image line and the summary names its port, whole: no line is mixed from
  // two ports.
  for (const std::string& line : Lines(flash->Out())) {
    if (line.rfind("image ", 0) == 0 || line == "4 of 4 updated") continue;
    const bool prefixed = std::any_of(ports.begin(), ports.end(), [&](const std::string& port) {
      return (line.rfind("[" + port + "] ", 0) == 0 ||
              line.rfind(ExpectedOutcome("OK", port, ""), 0) == 0) &&
             line.find("/dev/", line.find(port) + port.size()) == std::string::npos;
    });
    EXPECT_TRUE(prefixed) << line;
  }
}

TEST_F(FlashProgramTest, ListPortsTellsFreeBusyAndGoneApart) {
  PtyPair freePty, held;
  HeldPort holder(held.slavePath);
  const std::string missing = dir_.Path("ttyACM3");
  const struct {
    std::string ports;
    std::vector<std::string> lines;
  } cases[] = {
      {freePty.slavePath + ":" + held.slavePath + ":" + missing,
       {freePty.slavePath + ": free",
        held.slavePath + ": busy: held by pid " + std::to_string(holder.pid()) + " (" +
            HeldPort::kCommand + ")",
        missing +
            ": gone: No such file or directory (no such device: unplugged, or a wrong name)"}},
      {"", {"no serial ports (VEXOR_PORTS names none)"}},
  };
  for (const auto& c : cases) {
    ChildProcess list({VEXOR_FLASH_PROGRAM, "--list-ports"},
                      {.environment = {{"VEXOR_PORTS", c.ports}}});
    EXPECT_EQ(list.Wait(), 0);
    std::vector<std::string> lines = Lines(list.Out());
    // Hints about port grabbers running on this machine may follow.
    ASSERT_GE(lines.size(), c.lines.size()) << list.Out();
    lines.resize(c.lines.size());
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(FlashProgramTest, UsageAndImageErrorsEndBeforeAnyPortIsTouched) {
  PtyPair device;
  WriteFile(dir_.Path("short.bin"), Pattern(5));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 64, "vexor-flash: at least one -p PORT is needed (try 'vexor-flash --help')"},
      {{"--bogus"}, 64, "vexor-flash: unknown option '--bogus'"},
      {{"-p", device.slavePath, "--timeout", "soon"}, 64, "--timeout takes seconds above 0"},
      {{"-p", device.slavePath, "--timeout=soon"}, 64, "--timeout takes seconds above 0"},
      {{"--list-ports", "-p", device.slavePath}, 64, "--list-ports takes no -p"},
      {{"-p", device.slavePath, "-i", dir_.Path("absent.bin")},
       3,
       "cannot read '" + dir_.Path("absent.bin") + "': No such file or directory"},
      {{"-p", device.slavePath, "-i", dir_.Path("short.bin")}, 3, "too short to carry an image"},
      // Plain vexor-flash carries no image of its own: say how to make one that does.
      {{"-p", device.slavePath}, 3, "vexor-pack --base vexor-flash"},
  };
  for (const auto& c : cases) {
    auto flash = StartFlash(c.args);
    EXPECT_EQ(flash->Wait(), c.status) << c.message;
    EXPECT_TRUE(Contains(flash->Err(), c.message)) << flash->Err();
    EXPECT_EQ(Lines(flash->Err()).size(), 1u) << flash->Err();
    EXPECT_FALSE(Contains(flash->Out(), "UpLoad step")) << flash->Out();
  }
}

TEST_F(FlashProgramTest, ProgressIsPlainLinesInALogAndOneLineOnATerminal) {
  {
    SCOPED_TRACE("a log: plain lines, at most one a second");
    std::string port;
    // Paced like the real line, so step 3 lasts long enough for progress lines.
    auto sim = StartSim({"--baud", "115200"}, &port);
    const auto start = std::chrono::steady_clock::now();
    auto flash = StartFlash({"-p", port, "-i", image_});
    EXPECT_EQ(flash->Wait(), 0) << flash->Err();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    const std::string out = flash->Out();
    EXPECT_FALSE(HasControlCharacters(out)) << out;
    const std::vector<std::string> lines = Lines(out);
    const auto progress = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return Contains(line, " bytes  ") && Contains(line, " left");
    });
    EXPECT_GE(progress, 1) << out;
    EXPECT_LE(progress, seconds + 1) << out;
    EXPECT_EQ(sim->Wait(), 0);
  }
  {
    SCOPED_TRACE("a terminal: the line redrawn in place, ending at 100%");
    std::string port;
    auto sim = StartSim({}, &port);
    auto flash = StartFlash({"-p", port, "-i", image_},
                            {.outputTerminal = true, .environment = {{"TERM", "xterm"}}});
    EXPECT_EQ(flash->Wait(), 0) << flash->Err();
    const std::string out = flash->Out();
    const std::size_t last = out.rfind("\r\x1b[K100%  20000 of 20000 bytes");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_LT(last, out.find("UpLoad step 4 of 4")) << out;
    EXPECT_EQ(sim->Wait(), 0);
  }
  {
    SCOPED_TRACE("--quiet: the outcome alone");
    std::string out, err, simLine;
    EXPECT_EQ(FlashAgainstSim({}, {"--quiet"}, &out, &err, &simLine), 0);
    // One line: the word, the port, the time.
    ASSERT_EQ(Lines(out).size(), 1u) << out;
    EXPECT_EQ(out.rfind("OK   /dev/", 0), 0u) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(: updated in [0-9.]+ s\n$)"))) << out;
    EXPECT_EQ(err, "");
  }
  {
    SCOPED_TRACE("--quiet --verbose is refused; -v: the details below the outcome");
    std::string out, err, simLine;
    EXPECT_EQ(FlashAgainstSim({}, {"-v"}, &out, &err, &simLine), 0);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_GE(lines.size(), 2u) << out;
    EXPECT_EQ(lines[lines.size() - 2].rfind("OK   /dev/", 0), 0u) << out;
    // The bytes served, the identity record's model and time stamp.
    EXPECT_EQ(lines.back().rfind("     20000 bytes served; identity record sent, test mode "
                                 "reached; identity RFID-X(1-65535) 20",
                                 0),
              0u)
        << out;
    EXPECT_EQ(err, "");
  }
}

// Each stop ends every update cleanly with 128 + the signal's number, as a shell reports it; a
// dropped SSH session (SIGHUP) no longer kills the flasher outright.
TEST_F(FlashProgramTest, StopSignalsEndEveryUpdateCleanlyWithTheirOwnStatus) {
  const struct {
    int signal;
    const char* name;
    int status;
    std::string says;
  } cases[] = {
      {SIGINT, "SIGINT", 130, "interrupted (SIGINT) while searching"},
      {SIGTERM, "SIGTERM", 143, "interrupted (SIGTERM) while searching"},
      {SIGHUP, "SIGHUP", 129, "interrupted: the terminal hung up (SIGHUP) while searching"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair first, second;  // devices that never answer: both updates are still polling
    // -v: several ports print their steps too.
    auto flash = StartFlash({"-p", first.slavePath, "-p", second.slavePath, "-i", image_, "-v"});
    ASSERT_TRUE(flash->WaitForOutput("[" + first.slavePath + "] UpLoad step 2 of 4"));
    ASSERT_TRUE(flash->WaitForOutput("[" + second.slavePath + "] UpLoad step 2 of 4"));
    flash->Signal(c.signal);
    EXPECT_EQ(flash->Wait(10s), c.status);
    EXPECT_EQ(flash->TermSignal(), 0) << "ended by the signal, not by itself";
    EXPECT_TRUE(Contains(flash->Err(), ExpectedOutcome("STOP", first.slavePath, c.says)))
        << flash->Err();
    EXPECT_TRUE(Contains(flash->Err(), ExpectedOutcome("STOP", second.slavePath, c.says)))
        << flash->Err();
  }
}

// `vexor-flash ... | head -1`: the reader goes after the first line. The update goes on to its
// end, its record is written, and the status is the update's.
TEST_F(FlashProgramTest, AClosedOutputNeitherStopsTheUpdateNorLosesItsRecord) {
  const std::string report = dir_.Path("line.jsonl");
  for (const char* verbosity : {"-v", "-q"}) {
    SCOPED_TRACE(verbosity);
    std::string port;
    auto sim = StartSim({}, &port);
    ChildProcess shell(
        {"/bin/bash", "-c", "\"$0\" \"$@\" | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}",
         VEXOR_FLASH_PROGRAM, "-p", port, "-i", image_, "--report", report, verbosity});
    EXPECT_EQ(shell.Wait(), 0) << shell.Err();
    EXPECT_EQ(sim->Wait(), 0);
    EXPECT_EQ(LastLine(sim->Out()).rfind("OK: 20000 bytes in ", 0), 0u) << sim->Out();
  }
  const std::vector<std::string> records =
      Lines(vexor::testing::Text(vexor::testing::ReadFile(report)));
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& record : records) {
    EXPECT_TRUE(Contains(record, "\"result\":\"ok\"")) << record;
  }
}

// A port named by a path relative to the current folder is that path, not one under /dev.
TEST_F(FlashProgramTest, ARelativePortPathIsTakenFromTheCurrentFolder) {
  std::filesystem::create_directory(dir_.Path("line"));
  for (const char* name : {"./line/r1", "line/r1"}) {
    SCOPED_TRACE(name);
    std::string terminal;
    auto sim = StartSim({"--link", dir_.Path("line/r1")}, &terminal);
    auto flash = StartFlash({"-p", name, "-i", image_, "-q"}, {.workingDirectory = dir_.Path("")});
    EXPECT_EQ(flash->Wait(), 0) << flash->Err();
    EXPECT_EQ(sim->Wait(), 0);
    EXPECT_TRUE(Contains(flash->Out(), kComplete)) << flash->Out();
  }
}

// Names from outside (a port's, an image's, an output's) may hold control bytes: an ESC [2J in a
// port's name once cleared the operator's screen. Every output that quotes one escapes it as
// \xNN, as device lines are.
TEST_F(FlashProgramTest, NamesFromOutsideReachTheTerminalEscaped) {
  const std::string hostile = "r\x1b[2J\r\x07";  // ESC, CR, BEL
  const std::string shown = R"(r\x1B[2J\x0D\x07)";
  const std::string port = dir_.Path(hostile);
  const std::string image = dir_.Path("image" + hostile);
  WriteFile(port, Pattern(1, 1));  // a file, no port: --list-ports has a name to tell
  std::filesystem::copy_file(image_, image);
  const std::string packed = dir_.Path("packed" + hostile);
  const std::string firmware = dir_.Path("firmware.bin");
  WriteFile(firmware, Pattern(1000, 2));
  const struct {
    const char* name;
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {"the outcome line and the image line", {VEXOR_FLASH_PROGRAM, "-p", port, "-i", image}, 1},
      {"several ports' prefixes",
       {VEXOR_FLASH_PROGRAM, "-p", port, "-p", port + "2", "-i", image, "-v"},
       1},
      {"a port named twice", {VEXOR_FLASH_PROGRAM, "-p", port, "-p", port, "-i", image}, 64},
      {"--list-ports", {VEXOR_FLASH_PROGRAM, "--list-ports"}, 0},
      {"--info", {VEXOR_FLASH_PROGRAM, "--info", "-i", image}, 0},
      {"--info --json", {VEXOR_FLASH_PROGRAM, "--info", "--json", "-i", image}, 0},
      {"vexor-pack's wrote line",
       // A description is one line: ESC and BEL only.
       {VEXOR_PACK_PROGRAM, "--payload", firmware, "--description", "D \x1b[2J\x07", "-o", packed},
       0},
      {"vexor-pack --info", {VEXOR_PACK_PROGRAM, "--info", image}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess program(c.argv, {.environment = {{"VEXOR_PORTS", port}}});
    EXPECT_EQ(program.Wait(), c.status) << program.Out() << program.Err();
    const std::string said = program.Out() + program.Err();
    EXPECT_FALSE(HasControlCharacters(said)) << said;
    // JSON has its own escape for a control character.
    EXPECT_TRUE(Contains(said, shown) || Contains(said, R"(r\u001b[2J\r\u0007)")) << said;
  }
}

}  // namespace
}  // namespace vexor::flash
