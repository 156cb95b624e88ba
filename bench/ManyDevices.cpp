/*
 * Runs one flasher against a fleet of simulators and gathers the figures of both. The simulators
 * start first because their terminal paths become the flasher's -p arguments; the flasher is then
 * waited for, and the simulators' results are collected last. One deadline is set before the first
 * process starts, and a failure on either side ends up in run.problem.
 */
#include "ManyDevices.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"

namespace vexor::bench {
namespace {

using namespace std::chrono_literals;

// Against hangs only: 64 updates of the reference image at 115200 baud take a few seconds.
constexpr auto kRunLimit = 180s;

}  // namespace

double ManyDevicesRun::UpdateSeconds() const {
  std::int64_t longest = 0;
  // Updates run side by side, so the longest is the span: 2.5 s and 3 s give 3 here, where
  // DeviceSeconds gives 5.5. No traffic gives 0.
  for (const TrafficLine& t : traffic) longest = std::max(longest, t.micros);
  return static_cast<double>(longest) / 1e6;
}

double ManyDevicesRun::DeviceSeconds() const {
  double sum = 0;
  for (const TrafficLine& t : traffic) sum += static_cast<double>(t.micros) / 1e6;
  return sum;
}

ManyDevicesRun RunManyDevices(const ManyDevicesPlan& plan) {
  ManyDevicesRun run;
  const auto deadline = ChildProcess::Clock::now() + kRunLimit;
  SimulatorFleet sims({plan.simProgram, plan.image, plan.blockSize, plan.baud, plan.devices,
                       plan.workDir},
                      deadline);
  if (!sims.Problem().empty()) {
    run.problem = sims.Problem();
    return run;
  }
  std::vector<std::string> flashArgv{plan.flashProgram, "--quiet"};
  flashArgv.insert(flashArgv.end(), plan.flashOptions.begin(), plan.flashOptions.end());
  for (const std::string& path : sims.Paths()) flashArgv.insert(flashArgv.end(), {"-p", path});
  flashArgv.insert(flashArgv.end(), {"-i", plan.image});

  const auto started = ChildProcess::Clock::now();
  ChildProcess flash(std::move(flashArgv));
  // Seldom awake, not to compete with the processes measured.
  while (!flash.Exited() && ChildProcess::Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  // For a flasher already reaped this only drains its remaining output and returns the stored
  // status; past the deadline it kills one still running and gives -1.
  const int flashStatus = flash.Wait(deadline);
  run.hostWall = ChildProcess::Clock::now() - started;
  run.hostCpu = flash.CpuTime();
  run.hostPeakKiB = flash.PeakKiB();
  // A flasher that failed leaves simulators waiting for nothing.
  const std::string simProblem =
      sims.Collect(flashStatus == 0 ? deadline : ChildProcess::Clock::now() + 2s, run);
  // The flasher's failure is named first and the simulators' in brackets, since theirs may merely
  // follow from it.
  if (flashStatus != 0) {
    run.problem = std::filesystem::path(plan.flashProgram).filename().string() +
                  " exit status " + std::to_string(flashStatus) + ": " +
                  flash.LastLine() + (simProblem.empty() ? "" : " (" + simProblem + ")");
  } else {
    run.problem = simProblem;
  }
  return run;
}

}  // namespace vexor::bench
