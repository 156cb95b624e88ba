// One whole update: vexor-sim as the device in a child process, the BenchHost in this process,
// and what both sides measured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "Stats.h"

namespace vexor::bench {

struct UpdateSpec {
  std::string simProgram;
  std::string image;
  std::int32_t blockSize = 0x100;
  std::int64_t baud = 0;  // 0: the pseudo-terminal unpaced
  ReceiverKind receiver = ReceiverKind::Current;
  std::string workDir;  // for the simulator's timing and summary files
};

struct UpdateResult {
  std::string problem;             // empty when the update went through and was verified
  std::vector<TimingLine> timing;  // the simulator's turnaround per request
  std::optional<TrafficLine> traffic;
  HostOutcome host;

  bool ok() const { return problem.empty(); }
  // Turnarounds of the data blocks of the asked size, in microseconds (the identity request
  // and a short tail request are left out).
  std::vector<double> BlockMicros(std::int32_t blockSize) const;
  // The host's own share per frame, in microseconds: from the receiver completing the line to
  // the frame written (Whole), split into the line's trip to the event loop (HandOff), Obrab
  // up to the frame's write (Obrab: the image read and the frame built) and the port write.
  enum class HostPart { Whole, HandOff, Obrab, Write };
  std::vector<double> HostMicros(HostPart part = HostPart::Whole) const;
};

UpdateResult RunUpdate(const UpdateSpec& plan);

}  // namespace vexor::bench
