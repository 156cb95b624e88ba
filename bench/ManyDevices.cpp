#include "ManyDevices.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "UpdateRun.h"

namespace vexor::bench {
namespace {

using namespace std::chrono_literals;

// Against hangs only: 64 updates of the reference image at 115200 baud take a few seconds.
constexpr auto kRunLimit = 180s;

using Children = std::vector<std::unique_ptr<ChildProcess>>;

// Every simulator that went through, or the first one's complaint.
std::string CollectSimulators(Children& sims, const std::string& workDir,
                              ChildProcess::Clock::time_point deadline, ManyDevicesRun& run) {
  std::string problem;
  for (std::size_t i = 0; i < sims.size(); ++i) {
    const int status = sims[i]->Wait(deadline);
    run.simCpu += sims[i]->CpuTime();
    if (status != 0 || !sims[i]->LastLine().starts_with("OK:")) {
      if (problem.empty()) {
        problem = "vexor-sim " + std::to_string(i + 1) + " exit status " + std::to_string(status) +
                  ": " + sims[i]->LastLine();
      }
      continue;
    }
    std::optional<TrafficLine> traffic =
        ReadSummaryFile(workDir + "/many-" + std::to_string(i + 1) + ".summary");
    if (traffic) {
      run.traffic.push_back(*traffic);
    } else if (problem.empty()) {
      problem = "vexor-sim " + std::to_string(i + 1) + " wrote no summary";
    }
  }
  return problem;
}

}  // namespace

double ManyDevicesRun::UpdateSeconds() const {
  std::int64_t longest = 0;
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
  Children sims;
  std::vector<std::string> flashArgv{plan.flashProgram, "--quiet"};
  flashArgv.insert(flashArgv.end(), plan.flashOptions.begin(), plan.flashOptions.end());
  for (int i = 1; i <= plan.devices; ++i) {
    const std::string stem = plan.workDir + "/many-" + std::to_string(i);
    std::vector<std::string> argv =
        SimArguments({plan.simProgram, plan.image, plan.blockSize, plan.baud, {}, plan.workDir},
                     stem + ".timing", stem + ".summary");
    // Every device waits for the flasher's first poll, 1500 ms after all the ports are open.
    argv.insert(argv.end(), {"--timeout", "60"});
    sims.push_back(std::make_unique<ChildProcess>(std::move(argv)));
  }
  for (auto& sim : sims) {
    const std::string path = sim->FirstLine(deadline);
    if (!path.starts_with("/")) {
      sim->Wait(deadline);
      run.problem = "vexor-sim did not start: " + sim->Output();
      return run;
    }
    flashArgv.insert(flashArgv.end(), {"-p", path});
  }
  flashArgv.insert(flashArgv.end(), {"-i", plan.image});

  const auto started = ChildProcess::Clock::now();
  ChildProcess flash(std::move(flashArgv));
  // Seldom awake, not to compete with the processes measured.
  while (!flash.Exited() && ChildProcess::Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  const int flashStatus = flash.Wait(deadline);
  run.hostWall = ChildProcess::Clock::now() - started;
  run.hostCpu = flash.CpuTime();
  run.hostPeakKiB = flash.PeakKiB();
  // A flasher that failed leaves simulators waiting for nothing.
  const std::string simProblem = CollectSimulators(
      sims, plan.workDir, flashStatus == 0 ? deadline : ChildProcess::Clock::now() + 2s, run);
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
