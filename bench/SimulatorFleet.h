// The simulated devices of a many-device run: one vexor-sim each, on a pseudo-terminal of its
// own, paced as the real line and waiting for its host's first poll; what each measured once
// they have ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Stats.h"

namespace vexor::bench {

struct FleetPlan {
  std::string simProgram;
  std::string image;
  std::int32_t blockSize = 0x100;
  std::int64_t baud = 115200;
  int devices = 1;
  std::string workDir;  // for the simulators' timing and summary files
};

// What the simulators of one run measured.
struct FleetFigures {
  std::vector<TrafficLine> traffic;  // one per device that went through
  std::vector<double> blockMicros;   // every device's turnaround per data block, pooled
  std::chrono::nanoseconds simCpu{0};  // every simulator's, together
};

class SimulatorFleet {
 public:
  // Starts the simulators and reads each one's terminal; Problem() says when one did not start.
  SimulatorFleet(const FleetPlan& plan, ChildProcess::Clock::time_point deadline);

  const std::string& Problem() const { return problem_; }
  // The terminals, in the order of the devices.
  const std::vector<std::string>& Paths() const { return paths_; }

  // Waits for every simulator and adds what it measured to `figures`; the first one's
  // complaint, or empty when every device was updated and verified.
  std::string Collect(ChildProcess::Clock::time_point deadline, FleetFigures& figures);

 private:
  std::string Stem(std::size_t i) const;

  FleetPlan plan_;
  std::vector<std::unique_ptr<ChildProcess>> sims_;
  std::vector<std::string> paths_;
  std::string problem_;
};

}  // namespace vexor::bench
