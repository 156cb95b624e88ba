#include "UpdateRun.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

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

// A Unix path as a Windows program under Wine names it: drive Z: is the Unix root.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// The simulator's files of a run that went through.
void ReadSimulatorFiles(UpdateResult& result, const std::string& timingPath,
                        const std::string& summaryPath) {
  result.timing = ReadTimingFile(timingPath);
  result.traffic = ReadSummaryFile(summaryPath);
  if (!result.traffic) result.problem = "vexor-sim wrote no summary to " + summaryPath;
}

}  // namespace

std::vector<std::string> SimArguments(const UpdatePlan& plan, const std::string& timingPath,
                                      const std::string& summaryPath) {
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
  return argv;
}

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

UpdateResult RunUpdate(const UpdatePlan& plan) {
  UpdateResult result;
  const std::string timingPath = plan.workDir + "/timing.txt";
  const std::string summaryPath = plan.workDir + "/summary.txt";
  std::vector<std::string> argv = SimArguments(plan, timingPath, summaryPath);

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
  ReadSimulatorFiles(result, timingPath, summaryPath);
  return result;
}

UpdateResult RunFlasher(const UpdatePlan& plan, const Flasher& flasher) {
  UpdateResult result;
  const std::string timingPath = plan.workDir + "/timing.txt";
  const std::string summaryPath = plan.workDir + "/summary.txt";
  std::vector<std::string> simArgv = SimArguments(plan, timingPath, summaryPath);
  // The first poll comes once the program has started, which under Wine takes a while.
  simArgv.insert(simArgv.end(), {"--timeout", "30"});
  if (!flasher.link.empty()) simArgv.insert(simArgv.end(), {"--link", flasher.link});

  const auto deadline = SteadyClock::now() + kRunLimit;
  ChildProcess sim(std::move(simArgv));
  const std::string path = sim.FirstLine(deadline);
  if (!path.starts_with("/")) {
    sim.Wait(deadline);
    result.problem = "vexor-sim did not start: " + sim.Output();
    return result;
  }
  std::vector<std::string> argv = flasher.command;
  argv.insert(argv.end(), {"--quiet", "-p", flasher.port.empty() ? path : flasher.port, "-i",
                           flasher.windowsPaths ? WindowsPath(plan.image) : plan.image});
  ChildProcess flash(std::move(argv));
  // Seldom awake, not to compete with the two processes measured.
  while (!sim.Exited() && !flash.Exited() && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  const int flashStatus = flash.Wait(deadline);
  result.host.identitySent = flashStatus == 0;
  // The simulator checks the identity record after the flasher has sent it and ended; a
  // flasher that failed leaves it waiting for nothing.
  const int simStatus =
      sim.Wait(flashStatus == 0 ? deadline : std::min(deadline, SteadyClock::now() + 2s));
  if (flashStatus != 0) {
    const std::string said = flash.LastLine();
    result.problem = "vexor-flash exit status " + std::to_string(flashStatus) +
                     (said.empty() ? "" : ": " + said) + " (vexor-sim: " + sim.LastLine() + ")";
  } else if (simStatus != 0 || !sim.LastLine().starts_with("OK:")) {
    result.problem = "vexor-sim exit status " + std::to_string(simStatus) + ": " + sim.LastLine();
  }
  if (!result.ok()) return result;
  ReadSimulatorFiles(result, timingPath, summaryPath);
  return result;
}

}  // namespace vexor::bench
