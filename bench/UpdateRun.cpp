#include "UpdateRun.h"

#include <cstdio>
#include <stdexcept>

#include "ChildProcess.h"

namespace vexor::bench {
namespace {

using namespace std::chrono_literals;

// Against hangs only: an unpaced update of 998 blocks takes seconds, even with the baseline.
constexpr auto kRunLimit = 120s;

std::string Hex(std::int32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(value));
  return text;
}

double Micros(SteadyClock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

std::vector<double> UpdateResult::BlockMicros(std::int32_t blockSize) const {
  std::vector<double> micros;
  for (const TimingLine& line : timing) {
    if (line.size == blockSize && line.number != 999) {
      micros.push_back(static_cast<double>(line.micros));
    }
  }
  return micros;
}

std::vector<double> UpdateResult::HostMicros(HostPart part) const {
  std::vector<double> micros;
  for (const FrameTimes& frame : host.frames) {
    switch (part) {
      case HostPart::Whole:
        micros.push_back(Micros(frame.sentAt - frame.lineAt));
        break;
      case HostPart::HandOff:
        micros.push_back(Micros(frame.handledAt - frame.lineAt));
        break;
      case HostPart::Obrab:
        micros.push_back(Micros(frame.writeAt - frame.handledAt));
        break;
      case HostPart::Write:
        micros.push_back(Micros(frame.sentAt - frame.writeAt));
        break;
    }
  }
  return micros;
}

UpdateResult RunUpdate(const UpdateSpec& plan) {
  UpdateResult result;
  const std::string timingPath = plan.workDir + "/timing.txt";
  const std::string summaryPath = plan.workDir + "/summary.txt";
  std::vector<std::string> argv{plan.simProgram,
                                "--image",
                                plan.image,
                                "--block-size",
                                Hex(plan.blockSize),
                                "--polls",
                                "1",
                                "--linger",
                                "0",
                                "--quiet",
                                "--timing",
                                timingPath,
                                "--summary",
                                summaryPath};
  // The simulator's waits while the line carries each request and frame end on time, so its
  // own wake-up latency is not counted against the host.
  if (plan.baud > 0) argv.insert(argv.end(), {"--baud", std::to_string(plan.baud), "--precise"});

  const auto deadline = SteadyClock::now() + kRunLimit;
  ChildProcess sim(std::move(argv));
  const std::string path = sim.FirstLine(deadline);
  if (!path.starts_with("/")) {
    sim.Wait(deadline);
    result.problem = "vexor-sim did not start: " + sim.Output();
    return result;
  }
  {
    BenchHost host(plan.receiver, path, plan.image);
    // Seldom awake: this thread's CPU time counts as the host's too.
    while (!host.WaitDone(std::min(deadline, SteadyClock::now() + 1s))) {
      if (sim.Exited() || SteadyClock::now() >= deadline) break;
    }
    result.host = host.Outcome();
    // The simulator ends once it has checked the identity record; the host stays until then,
    // as the window would.
    const int status = sim.Wait(deadline);
    if (status != 0 || !sim.LastLine().starts_with("OK:")) {
      result.problem = "vexor-sim exit status " + std::to_string(status) + ": " + sim.LastLine();
    } else if (!result.host.identitySent) {
      result.problem = "the host did not send the identity record: " + result.host.problem;
    }
  }
  if (!result.ok()) return result;
  result.timing = ReadTimingFile(timingPath);
  result.traffic = ReadSummaryFile(summaryPath);
  if (!result.traffic) result.problem = "vexor-sim wrote no summary to " + summaryPath;
  return result;
}

}  // namespace vexor::bench
