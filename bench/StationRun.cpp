#include "StationRun.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ChildProcess.h"

namespace vexor::bench {
namespace {

using namespace std::chrono_literals;
using Clock = ChildProcess::Clock;

// Against hangs only: the window's start and 16 updates of the reference image take seconds.
constexpr auto kRunLimit = 180s;

std::string SlotLabel(int i) {
  char label[16];
  std::snprintf(label, sizeof label, "S%02d", i);
  return label;
}

// One slot a device, unbound, so the tiles take the ports in the order they appear; the ports
// are the links in `fixture`, as a fixture's hub offers its devices.
void WriteStationFile(const std::string& path, const StationPlan& plan, const std::string& fixture,
                      const std::string& records) {
  std::ofstream out(path);
  out << "title = \"Benchmark, " << plan.fleet.devices << " slots\"\n"
      << "image = \"" << plan.fleet.image << "\"\n"
      << "records = \"" << records << "\"\n\n"
      << "[match]\nports = [\"" << fixture << "/*\"]\n";
  for (int i = 1; i <= plan.fleet.devices; ++i) out << "\n[[slot]]\nlabel = \"" << SlotLabel(i) << "\"\n";
  if (!out.flush()) throw std::runtime_error("cannot write the station file " + path);
}

// The records written so far: one a line.
int RecordCount(const std::string& path) {
  std::ifstream in(path);
  return static_cast<int>(std::count(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>(), '\n'));
}

// The window is up once its start is over: its CPU clock all but still for a tenth of a second
// (it then waits for ports, ticking its clock). False when it ended or the deadline passed.
bool WaitUntilSettled(ChildProcess& station, Clock::time_point deadline) {
  auto last = station.CpuSoFar();
  while (Clock::now() < deadline) {
    station.ReadFor(100ms);
    if (station.Exited()) return false;
    const auto now = station.CpuSoFar();
    if (now > 0ns && now - last < 2ms) return true;
    last = now;
  }
  return false;
}

}  // namespace

ManyDevicesRun RunStation(const StationPlan& plan) {
  ManyDevicesRun run;
  const auto deadline = Clock::now() + kRunLimit;
  const std::string work = plan.fleet.workDir;
  const std::string fixture = work + "/fixture";
  const std::string records = work + "/station.jsonl";
  const std::string stationFile = work + "/bench.station";
  std::filesystem::remove_all(fixture);
  std::filesystem::create_directory(fixture);
  std::filesystem::remove(records);
  WriteStationFile(stationFile, plan, fixture, records);

  // The station file's port list is the one watched; the window draws on no display.
  ::unsetenv("VEXOR_PORTS");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const auto started = Clock::now();
  ChildProcess station({plan.stationProgram, "--operator", "Bench", stationFile});
  if (!WaitUntilSettled(station, deadline)) {
    const int status = station.Wait(Clock::now() + 2s);
    run.problem = "vexor-station did not start (exit status " + std::to_string(status) +
                  "; its own words are on stderr)";
    return run;
  }
  SimulatorFleet sims(plan.fleet, deadline);
  if (!sims.Problem().empty()) {
    run.problem = sims.Problem();
    return run;
  }
  // All plugged in at once: one scan of the window finds them together.
  const auto cpuBefore = station.CpuSoFar();
  for (std::size_t i = 0; i < sims.Paths().size(); ++i) {
    std::filesystem::create_symlink(sims.Paths()[i],
                                    fixture + "/" + SlotLabel(static_cast<int>(i) + 1));
  }
  // Seldom awake, not to compete with the processes measured.
  bool allRecorded = false;
  while (Clock::now() < deadline && !station.Exited()) {
    station.ReadFor(50ms);
    if (RecordCount(records) >= plan.fleet.devices) {
      allRecorded = true;
      break;
    }
  }
  run.hostCpuUpdating = station.CpuSoFar() - cpuBefore;
  // Closed as an operator closes it (the window turns SIGTERM into its close).
  station.Signal(SIGTERM);
  const int status = station.Wait(deadline);
  run.hostWall = Clock::now() - started;
  run.hostCpu = station.CpuTime();
  run.hostPeakKiB = station.PeakKiB();
  const std::string simProblem = sims.Collect(allRecorded ? deadline : Clock::now() + 2s, run);
  if (!allRecorded) {
    run.problem = "vexor-station wrote " + std::to_string(RecordCount(records)) + " of " +
                  std::to_string(plan.fleet.devices) + " records" +
                  (simProblem.empty() ? "" : " (" + simProblem + ")");
  } else if (status != 0) {
    run.problem = "vexor-station exit status " + std::to_string(status) + " after its close";
  } else {
    run.problem = simProblem;
  }
  return run;
}

}  // namespace vexor::bench
