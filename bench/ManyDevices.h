// Many devices at once: one vexor-flash process updating N simulated devices in parallel, each
// vexor-sim on a pseudo-terminal of its own and paced as the real line; what each device
// measured, and what the host and the simulators cost the machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "SimulatorFleet.h"

namespace vexor::bench {

struct ManyDevicesPlan {
  std::string simProgram;
  std::string flashProgram;  // vexor-flash, or a program that takes its -p, -i and --quiet
  std::string image;
  std::int32_t blockSize = 0x100;
  std::int64_t baud = 115200;
  int devices = 1;
  std::string workDir;  // for the simulators' summary files
  std::vector<std::string> flashOptions = {};  // given to the flasher before the ports
};

// The simulators' figures (one traffic line per device, their turnarounds, their CPU) and the
// host's.
struct ManyDevicesRun : FleetFigures {
  std::string problem;                   // empty when every device was updated and verified
  std::chrono::nanoseconds hostCpu{0};   // the host process, all its threads, start to end
  long hostPeakKiB = 0;                  // its peak resident memory
  std::chrono::nanoseconds hostWall{0};  // the host's start to its end
  // The host's CPU from the devices' arrival to the last update's end, where the host can tell
  // (the station window); zero where it cannot.
  std::chrono::nanoseconds hostCpuUpdating{0};

  bool ok() const { return problem.empty(); }
  // The longest device's update, first request to identity frame: the span the host was busy.
  double UpdateSeconds() const;
  // Every device's update time added up.
  double DeviceSeconds() const;
};

// Starts the simulators, then one vexor-flash with a -p for each, and waits for all of them.
ManyDevicesRun RunManyDevices(const ManyDevicesPlan& plan);

}  // namespace vexor::bench
