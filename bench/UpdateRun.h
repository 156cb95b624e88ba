// One whole update: vexor-sim as the device in a child process, and as the host either the
// BenchHost in this process or a flasher program in a child process of its own; what they
// measured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "Stats.h"

namespace vexor::bench {

struct UpdatePlan {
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

UpdateResult RunUpdate(const UpdatePlan& plan);

// The simulator as every run starts it: one poll, no lingering in test mode, its timing and
// summary files; paced at plan.baud with its waits ending on time.
std::vector<std::string> SimArguments(const UpdatePlan& plan, const std::string& timingPath,
                                      const std::string& summaryPath);

// A flasher program as a user starts it: the native vexor-flash, or vexor-flash.exe under Wine.
struct Flasher {
  std::vector<std::string> command;  // the program, behind its runner (tools/wine-run) if any
  // What -p names: empty for the simulator's terminal itself; otherwise a port name (COM7)
  // that opens `link`, a fixed path the simulator points at its terminal.
  std::string port;
  std::string link;
  bool windowsPaths = false;  // the image named as a Windows program under Wine sees it (Z:\...)
};

// One whole update served by `flasher`, started afresh (plan.receiver is not used). Only the
// simulator's figures exist: result.host tells whether the flasher ended with status 0.
UpdateResult RunFlasher(const UpdatePlan& plan, const Flasher& flasher);

}  // namespace vexor::bench
