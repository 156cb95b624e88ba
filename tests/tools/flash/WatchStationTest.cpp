// vexor-flash --watch, the line station, against vexor-sim over pseudo-terminals: a device is
// "plugged in" by a link to its terminal appearing in the folder VEXOR_PORTS's pattern names,
// and "unplugged" by the link going (the simulator removes its --link when it ends).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FileSizeLimit.h"
#include "FlashHarness.h"
#include "HeldPort.h"
#include "PtyPair.h"
#include "RecordSchema.h"
#include "UniqueFd.h"

namespace vexor::flash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vexor::testing::ChildOptions;
using vexor::testing::ChildProcess;
using vexor::testing::Contains;
using vexor::testing::ExpectedOutcome;
using vexor::testing::LastLine;
using vexor::testing::PtyPair;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Tally(int updated, int failed, int inProgress) {
  return "OK " + std::to_string(updated) + "  FAIL " + std::to_string(failed) + "  running " +
         std::to_string(inProgress) + "\n";
}

class WatchStationTest : public vexor::testing::FlashFixture {
 protected:
  void SetUp() override {
    FlashFixture::SetUp();
    line_ = dir_.Path("line");
    fs::create_directory(line_);
  }

  // The station watching the line's folder; returns once it watches. -v: every step, port
  // gone and tally said too, as plain lines.
  std::unique_ptr<ChildProcess> StartStation(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--watch", "-i", image_, "-v"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto station = StartFlash(args, {.environment = {{"VEXOR_PORTS", line_ + "/*"}}});
    EXPECT_TRUE(station->WaitForOutput(Tally(0, 0, 0))) << station->Out() << station->Err();
    return station;
  }

  std::string Port(const std::string& name) const { return line_ + "/" + name; }
  std::string Prefix(const std::string& name) const { return "[" + Port(name) + "] "; }

  // A simulated device plugged in as `name`.
  std::unique_ptr<ChildProcess> Plug(const std::string& name, std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--link", Port(name)});
    std::string terminal;
    return StartSim(extra, &terminal);
  }

  // The simulator ends once the station has let go of its port, and takes its link along; the
  // station says so before it takes a port of that name anew.
  static void ExpectVerified(ChildProcess& sim) {
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(LastLine(sim.Out()).rfind("OK: 20000 bytes in ", 0), 0u) << sim.Out();
  }
  void WaitGone(ChildProcess& station, const std::string& name, std::size_t times = 1) {
    EXPECT_TRUE(WaitForCount(station, Prefix(name) + "gone\n", times)) << station.Out();
  }
  // Until the output holds `text` `times` times (against a hang only: 20 s at most).
  static bool WaitForCount(ChildProcess& station, const std::string& text, std::size_t times) {
    for (int i = 0; i < 2000 && Count(station.Out(), text) < times; ++i) {
      station.WaitForOutput("\n\n(never printed)", std::chrono::milliseconds(10));
    }
    return Count(station.Out(), text) >= times;
  }

  std::string line_;
};

TEST_F(WatchStationTest, UpdatesDevicesPluggedOneAfterAnotherAndTogether) {
  auto station = StartStation();
  int updated = 0;
  for (const char* name : {"a", "b", "c"}) {
    auto sim = Plug(name);
    ++updated;
    ASSERT_TRUE(station->WaitForOutput(Tally(updated, 0, 0))) << station->Out() << station->Err();
    ExpectVerified(*sim);
    WaitGone(*station, name);
  }
  std::vector<std::unique_ptr<ChildProcess>> together;
  for (const char* name : {"a", "b", "c"}) together.push_back(Plug(name));
  // Each waits 1.5 s for its first poll: all three are in progress at once.
  EXPECT_TRUE(station->WaitForOutput(Tally(3, 0, 3))) << station->Out();
  EXPECT_TRUE(station->WaitForOutput(Tally(6, 0, 0))) << station->Out() << station->Err();
  for (auto& sim : together) ExpectVerified(*sim);

  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 0) << station->Err();
  const std::string out = station->Out();
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(Count(out, Prefix(name) + "UpLoad step 4 of 4: Test mode"), 2u) << out;
    EXPECT_EQ(Count(out, ExpectedOutcome("OK", Port(name), "updated in ")), 2u) << out;
  }
  // The summary: the counts, then each port's last attempt.
  EXPECT_TRUE(Contains(out, "station ended: 6 of 6 updated\n  OK   " + Port("a") + "\n  OK   " +
                                Port("b") + "\n  OK   " + Port("c") + "\n"))
      << out;
  EXPECT_EQ(station->Err(), "");
}

TEST_F(WatchStationTest, ADeviceUnpluggedMidUpdateFailsAndIsUpdatedWhenPluggedBackIn) {
  auto station = StartStation();
  auto lost = Plug("a", {"--hangup-at", "3"});
  ASSERT_TRUE(station->WaitForOutput(Tally(0, 1, 0))) << station->Out() << station->Err();
  // A hang-up, or the write that met it.
  EXPECT_TRUE(station->WaitForError(ExpectedOutcome("FAIL", Port("a"), ""))) << station->Err();
  EXPECT_TRUE(station->WaitForError(" lost: ")) << station->Err();
  EXPECT_EQ(lost->Wait(), 0);  // the simulator delivered the fault

  auto sim = Plug("a");
  ASSERT_TRUE(station->WaitForOutput(Tally(1, 1, 0))) << station->Out() << station->Err();
  ExpectVerified(*sim);

  // The port's last attempt passed: the failure counts in the summary, not in the status.
  station->Signal(SIGTERM);
  EXPECT_EQ(station->Wait(), 0) << station->Err();
  EXPECT_TRUE(
      Contains(station->Out(),
               "station ended: 1 of 2 updated; failed: 1 port lost\n  OK   " + Port("a") + "\n"))
      << station->Out();
}

// A port that finished stays finished while it is there: the device keeps its terminal open
// after a failed update, and the station leaves it alone until it has gone and come back.
TEST_F(WatchStationTest, AFinishedPortIsTakenAgainOnlyAfterItWentAndCameBack) {
  auto station = StartStation();
  PtyPair refusing;  // a device that answers the first poll with an error, and stays
  fs::create_symlink(refusing.slavePath, Port("a"));
  auto refuse = [&](std::size_t time) {
    // Until the port is open, the master side reads as hung up.
    ASSERT_TRUE(WaitForCount(*station, Prefix("a") + "UpLoad step 2 of 4", time)) << station->Out();
    EXPECT_EQ(refusing.Receive(5).size(), 5u) << "no poll came";
    refusing.Send("Err    11\r");
  };
  refuse(1);
  ASSERT_TRUE(station->WaitForOutput(Tally(0, 1, 0))) << station->Out() << station->Err();

  auto sim = Plug("b");  // and meanwhile the station goes on with other ports
  ASSERT_TRUE(station->WaitForOutput(Tally(1, 1, 0))) << station->Out() << station->Err();
  ExpectVerified(*sim);
  EXPECT_EQ(Count(station->Out(), Prefix("a") + "UpLoad step 2 of 4"), 1u) << station->Out();

  fs::remove(Port("a"));
  WaitGone(*station, "a");
  fs::create_symlink(refusing.slavePath, Port("a"));
  refuse(2);
  ASSERT_TRUE(station->WaitForOutput(Tally(1, 2, 0))) << station->Out() << station->Err();
  EXPECT_EQ(Count(station->Out(), Prefix("a") + "UpLoad step 2 of 4"), 2u) << station->Out();
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 2);
}

// A device unplugged and another plugged in on the same name while the station looked away
// (stopped for a moment, as a loaded machine may hold it) is another device, though the name
// may well lead to the same terminal number again: it gets its update and its record.
TEST_F(WatchStationTest, ADeviceSwappedOnTheSameNameBetweenTwoScansIsUpdated) {
  const std::string report = dir_.Path("line.jsonl");
  auto station = StartStation({"--report", report});
  std::string firstTerminal;
  {
    PtyPair refusing;  // answers the first poll with an error, and stays plugged in
    firstTerminal = refusing.slavePath;
    fs::create_symlink(refusing.slavePath, Port("a"));
    ASSERT_TRUE(station->WaitForOutput(Prefix("a") + "UpLoad step 2 of 4")) << station->Out();
    EXPECT_EQ(refusing.Receive(5).size(), 5u) << "no poll came";
    refusing.Send("Err    11\r");
    ASSERT_TRUE(station->WaitForOutput(Tally(0, 1, 0))) << station->Out() << station->Err();

    station->Signal(SIGSTOP);
    fs::remove(Port("a"));
  }  // unplugged: its terminal number is free again
  std::string secondTerminal;
  auto sim = StartSim({"--link", Port("a")}, &secondTerminal);
  station->Signal(SIGCONT);
  ASSERT_TRUE(station->WaitForOutput(Tally(1, 1, 0))) << station->Out() << station->Err();
  ExpectVerified(*sim);
  // The second terminal mostly gets the first one's number (the lowest free): the case that
  // fooled a comparison of names and targets alone. Either way it is a new device.
  RecordProperty("terminal_reused", secondTerminal == firstTerminal ? "yes" : "no");

  station->Signal(SIGINT);
  station->Wait();
  const std::vector<std::string> records =
      vexor::testing::Lines(vexor::testing::Text(vexor::testing::ReadFile(report)));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(Contains(records[1], "\"result\":\"ok\"")) << records[1];
}

// A device reached by two names (ttyUSB0 and its /dev/serial/by-id link, both matched) is one
// port: one update, one record, and no word about the other name being held by this program.
TEST_F(WatchStationTest, OneDeviceUnderTwoNamesIsOnePort) {
  const std::string report = dir_.Path("line.jsonl");
  auto station = StartStation({"--report", report});
  std::string terminal;
  auto sim = StartSim({}, &terminal);
  fs::create_symlink(terminal, Port("a"));
  fs::create_symlink(terminal, Port("usb-by-id-a"));
  ASSERT_TRUE(station->WaitForOutput(Tally(1, 0, 0))) << station->Out() << station->Err();
  ExpectVerified(*sim);
  fs::remove(Port("a"));
  fs::remove(Port("usb-by-id-a"));
  WaitGone(*station, "a");
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 0) << station->Err();

  const std::string out = station->Out() + station->Err();
  EXPECT_EQ(Count(out, "UpLoad step 1 of 4"), 1u) << out;
  EXPECT_FALSE(Contains(out, "held by this program")) << out;
  EXPECT_FALSE(Contains(out, Prefix("usb-by-id-a"))) << out;
  EXPECT_EQ(vexor::testing::Lines(vexor::testing::Text(vexor::testing::ReadFile(report))).size(),
            1u);
}

TEST_F(WatchStationTest, TheSameDevicePluggedInTwiceIsUpdatedTwice) {
  auto station = StartStation();
  for (int round = 1; round <= 2; ++round) {
    auto sim = Plug("a");
    ASSERT_TRUE(station->WaitForOutput(Tally(round, 0, 0))) << station->Out() << station->Err();
    ExpectVerified(*sim);
    WaitGone(*station, "a", round);
  }
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 0);
  EXPECT_TRUE(Contains(station->Out(), "station ended: 2 of 2 updated\n  OK   " + Port("a") + "\n"))
      << station->Out();
}

// Ctrl-C (or SIGTERM, or a dropped session's SIGHUP) while an update runs: the update is cut
// off, the summary names it, and the status says what ended the session.
TEST_F(WatchStationTest, AStopEndsRunningUpdatesWithASummaryAndItsStatus) {
  const struct {
    int signal;
    int status;
    std::string reason;
  } rows[] = {{SIGINT, 130, "interrupted"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    auto station = StartStation();
    PtyPair silent;
    fs::create_symlink(silent.slavePath, Port("a"));
    ASSERT_TRUE(station->WaitForOutput(Prefix("a") + "UpLoad step 2 of 4")) << station->Out();
    station->Signal(row.signal);
    EXPECT_EQ(station->Wait(), row.status);
    const std::string err = station->Err();
    EXPECT_TRUE(Contains(err, "station ended: 0 of 1 updated; failed: 1 interrupted\n  STOP " +
                                  Port("a") + ": interrupted\n"))
        << err;
    EXPECT_TRUE(Contains(err, row.reason)) << err;
    fs::remove(Port("a"));
  }
}

// One record per attempt, in the order the attempts end, appended as each ends.
TEST_F(WatchStationTest, EachAttemptAppendsItsRecord) {
  const std::string report = dir_.Path("line.jsonl");
  auto station = StartStation({"--report", report});
  auto lost = Plug("a", {"--hangup-at", "2"});
  ASSERT_TRUE(station->WaitForOutput(Tally(0, 1, 0))) << station->Out() << station->Err();
  EXPECT_EQ(lost->Wait(), 0);
  auto sim = Plug("a");
  ASSERT_TRUE(station->WaitForOutput(Tally(1, 1, 0))) << station->Out() << station->Err();
  ExpectVerified(*sim);
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 0);  // the port's last attempt passed

  const std::vector<std::string> records =
      vexor::testing::Lines(vexor::testing::Text(vexor::testing::ReadFile(report)));
  ASSERT_EQ(records.size(), 2u);
  const std::string port = "\"port\":\"" + Port("a") + "\"";
  EXPECT_TRUE(Contains(records[0], port)) << records[0];
  EXPECT_TRUE(Contains(records[0], "\"result\":\"port-lost\"")) << records[0];
  EXPECT_TRUE(Contains(records[1], port)) << records[1];
  EXPECT_TRUE(Contains(records[1], "\"result\":\"ok\"")) << records[1];
  EXPECT_EQ(vexor::testing::RecordSchemaFailures(report), "");
}

TEST_F(WatchStationTest, PortsTheFilterRefusesAreLeftAlone) {
  auto station = StartStation({"--match", "1a86:7523"});
  PtyPair pty;
  fs::create_symlink(pty.slavePath, Port("a"));
  EXPECT_TRUE(station->WaitForOutput(Prefix("a") + "left alone: no USB facts (wanted: --match "
                                                   "1a86:7523)\n"))
      << station->Out();
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 0);
  EXPECT_FALSE(Contains(station->Out(), "UpLoad step 2 of 4")) << station->Out();
}

// What the station holds: its descriptors and its threads, counted in /proc.
std::size_t Entries(const std::string& folder) {
  std::error_code ec;
  std::size_t count = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count;
}

TEST_F(WatchStationTest, PlugAndUnplugCyclesLeaveNoDescriptorOrThreadBehind) {
  auto station = StartStation();
  const std::string proc = "/proc/" + std::to_string(station->Pid());
  std::size_t fds = 0;
  std::size_t threads = 0;
  constexpr int kCycles = 100;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    {
      PtyPair device;
      fs::create_symlink(device.slavePath, Port("p"));
      // Opened: the update is under way.
      ASSERT_TRUE(WaitForCount(*station, Prefix("p") + "UpLoad step 2 of 4", cycle))
          << station->Out() << station->Err();
      fs::remove(Port("p"));
    }  // the device hangs up
    ASSERT_TRUE(station->WaitForOutput(Tally(0, cycle, 0))) << station->Out() << station->Err();
    if (cycle == 1) {  // what the station holds when idle, once it has run an update
      fds = Entries(proc + "/fd");
      threads = Entries(proc + "/task");
    }
  }
  EXPECT_EQ(Entries(proc + "/fd"), fds);
  EXPECT_EQ(Entries(proc + "/task"), threads);
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 4);
  EXPECT_TRUE(Contains(station->Err(), "station ended: 0 of 100 updated")) << station->Err();
}

// A record that cannot be written (a full disk) holds the line: the device whose record it is
// was updated, but no new device is taken until the record is on the disk.
TEST_F(WatchStationTest, ARecordThatCannotBeWrittenHoldsTheLineUntilItCanBe) {
  const std::string report = dir_.Path("line.jsonl");
  // Failures and the rest in one stream, in the order they came.
  auto station =
      StartFlash({"--watch", "-i", image_, "--report", report, "-v"},
                 {.errorsWithOutput = true, .environment = {{"VEXOR_PORTS", line_ + "/*"}}});
  ASSERT_TRUE(station->WaitForOutput(Tally(0, 0, 0))) << station->Out();
  rlimit old{};
  ASSERT_NO_FATAL_FAILURE(vexor::testing::LimitFileSize(station->Pid(), 1, &old));

  auto first = Plug("a");
  const std::string held =
      "station: no new device until records can be written to " + report + " again\n";
  ASSERT_TRUE(station->WaitForOutput(held)) << station->Out();
  EXPECT_TRUE(Contains(station->Out(), Prefix("a") + "record not written: cannot append to '" +
                                           report + "': File too large"))
      << station->Out();
  ExpectVerified(*first);
  EXPECT_EQ(vexor::testing::Text(vexor::testing::ReadFile(report)), "");
  auto second = Plug("b");
  // Room again: the held record goes to the file, then the waiting device is taken.
  ASSERT_NO_FATAL_FAILURE(vexor::testing::RestoreFileSize(station->Pid(), old));
  ASSERT_TRUE(station->WaitForOutput(Tally(2, 0, 0))) << station->Out() << station->Err();
  ExpectVerified(*second);
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 0) << station->Err();

  const std::string out = station->Out();
  const std::size_t resumed =
      out.find("records are written again: 1 held record appended to " + report + "\n");
  ASSERT_NE(resumed, std::string::npos) << out;
  EXPECT_LT(resumed, out.find(Prefix("b") + "UpLoad step 1 of 4")) << out;
  const std::vector<std::string> records =
      vexor::testing::Lines(vexor::testing::Text(vexor::testing::ReadFile(report)));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(Contains(records[0], "\"port\":\"" + Port("a") + "\"")) << records[0];
  EXPECT_TRUE(Contains(records[1], "\"port\":\"" + Port("b") + "\"")) << records[1];
}

// A port another program holds is taken as soon as it lets go, with nothing else changing in
// the watched folder.
TEST_F(WatchStationTest, ABusyPortIsTakenOnceItIsFreeWithoutAnyOtherEvent) {
  auto station = StartStation();
  PtyPair device;
  auto held = std::make_unique<UniqueFd>(vexor::testing::HoldLocked(device.slavePath));
  fs::create_symlink(device.slavePath, Port("a"));
  ASSERT_TRUE(station->WaitForOutput(Prefix("a") + "waiting until it can be opened: busy"))
      << station->Out() << station->Err();
  held.reset();
  EXPECT_TRUE(station->WaitForOutput(Prefix("a") + "UpLoad step 2 of 4", 10s))
      << station->Out() << station->Err();
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 130) << station->Err();
}

// -q: the station says once what it waits for, then only the outcomes and the summary.
TEST_F(WatchStationTest, QuietSaysWhatItWaitsForThenOnlyOutcomes) {
  auto station = StartFlash({"--watch", "-i", image_, "-q"},
                            {.environment = {{"VEXOR_PORTS", line_ + "/*"}}});
  const std::string waiting = "watching VEXOR_PORTS=" + line_ + "/*; Ctrl-C ends\n";
  ASSERT_TRUE(station->WaitForOutput(waiting)) << station->Out() << station->Err();
  auto sim = Plug("a");
  ASSERT_TRUE(station->WaitForOutput(ExpectedOutcome("OK", Port("a"), "updated in ")))
      << station->Out() << station->Err();
  ExpectVerified(*sim);
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 0) << station->Err();
  const std::vector<std::string> lines = vexor::testing::Lines(station->Out());
  ASSERT_EQ(lines.size(), 4u) << station->Out();
  EXPECT_EQ(lines[0] + "\n", waiting);
  EXPECT_EQ(lines[1].rfind(ExpectedOutcome("OK", Port("a"), "updated in "), 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "station ended: 1 of 1 updated");
  EXPECT_EQ(lines[3], "  OK   " + Port("a"));
  EXPECT_EQ(station->Err(), "");
}

}  // namespace
}  // namespace vexor::flash
