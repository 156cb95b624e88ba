/*
 * Starts one simulator per device, learns each one's terminal path from its first line of output,
 * and later reads the files they leave. All are started before the first is waited for, so their
 * start-up overlaps. A caller has to look at the problem before using the paths, and to call
 * Collect after the host has run, since it waits for each simulator to exit.
 */
#include "SimulatorFleet.h"

#include <optional>

#include "UpdateRun.h"

namespace vexor::bench {

SimulatorFleet::SimulatorFleet(const FleetPlan& plan, ChildProcess::Clock::time_point deadline)
    : plan_(plan) {
  for (int i = 0; i < plan.devices; ++i) {
    const std::string stem = Stem(static_cast<std::size_t>(i));
    std::vector<std::string> argv =
        SimArguments({plan.simProgram, plan.image, plan.blockSize, plan.baud, {}, plan.workDir},
                     stem + ".timing", stem + ".summary");
    // Every device waits for its host's first poll, which comes once the host has started and
    // found the ports.
    argv.insert(argv.end(), {"--timeout", "60"});
    sims_.push_back(std::make_unique<ChildProcess>(std::move(argv)));
  }
  for (auto& sim : sims_) {
    const std::string path = sim->FirstLine(deadline);
    // A simulator that is ready prints its terminal's absolute path; other output, or none by the
    // deadline, counts as a failed start.
    if (!path.starts_with("/")) {
      sim->Wait(deadline);
      problem_ = "vexor-sim did not start: " + sim->Output();
      paths_.clear();
      return;
    }
    paths_.push_back(path);
  }
}

std::string SimulatorFleet::Stem(std::size_t i) const {
  // Index 0 gives many-1, matching the numbers in the messages. Collect finds the files by
  // building the same names.
  return plan_.workDir + "/many-" + std::to_string(i + 1);
}

std::string SimulatorFleet::Collect(ChildProcess::Clock::time_point deadline,
                                    FleetFigures& figures) {
  std::string problem;
  for (std::size_t i = 0; i < sims_.size(); ++i) {
    const int status = sims_[i]->Wait(deadline);
    figures.simCpu += sims_[i]->CpuTime();
    if (status != 0 || !sims_[i]->LastLine().starts_with("OK:")) {
      // The first problem is the one reported, but the remaining simulators are still waited for
      // and their CPU time counted.
      if (problem.empty()) {
        problem = "vexor-sim " + std::to_string(i + 1) + " exit status " + std::to_string(status) +
                  ": " + sims_[i]->LastLine();
      }
      continue;
    }
    std::optional<TrafficLine> traffic = ReadSummaryFile(Stem(i) + ".summary");
    if (!traffic) {
      if (problem.empty()) problem = "vexor-sim " + std::to_string(i + 1) + " wrote no summary";
      continue;
    }
    figures.traffic.push_back(*traffic);
    UpdateResult timed;
    timed.timing = ReadTimingFile(Stem(i) + ".timing");
    const std::vector<double> blocks = timed.BlockMicros(plan_.blockSize);
    figures.blockMicros.insert(figures.blockMicros.end(), blocks.begin(), blocks.end());
  }
  return problem;
}

}  // namespace vexor::bench
