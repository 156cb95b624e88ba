// vexor-sim: the device, played on a pseudo-terminal, for tests, benchmarks and the demo.
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceSession.h"
#include "ExitStatus.h"
#include "PseudoTerminal.h"
#include "SessionSetup.h"
#include "SimOptions.h"
#include "StopSignals.h"

namespace {

using namespace vexor::sim;

// Progress to stdout (left to stdio's buffering: a line per block must stay cheap), timing
// lines to the --timing file, the traffic summary to the --summary file.
class StdoutReport : public SessionReport {
 public:
  StdoutReport(bool quiet, std::ofstream* timing, std::ofstream* summary)
      : quiet_(quiet), timing_(timing), summary_(summary) {}

  void Progress(std::string_view line) override {
    if (quiet_) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }

  void Turnaround(std::int32_t size, std::int32_t number,
                  std::chrono::microseconds elapsed) override {
    if (timing_) *timing_ << size << ' ' << number << ' ' << elapsed.count() << '\n';
  }

  void Summary(const TrafficSummary& s) override {
    if (summary_) {
      *summary_ << s.requests << ' ' << s.bytesToHost << ' ' << s.bytesFromHost << ' '
                << s.elapsed.count() << '\n';
    }
  }

 private:
  bool quiet_;
  std::ofstream* timing_;
  std::ofstream* summary_;
};

// Opens a --timing or --summary file; the error text when it cannot be written.
std::string OpenOutput(const std::string& path, const char* what, std::ofstream& out) {
  if (path.empty()) return {};
  out.open(path, std::ios::trunc);
  if (out) return {};
  return std::string("cannot write the ") + what + " file " + path + ": " + std::strerror(errno);
}

int Finish(int status, const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return status;
}

int SetupFailure(const std::string& message) {
  return Finish(exit_status::kSetup, "FAIL: " + message);
}

int Run(const SimOptions& options) {
  InstallStopSignals();
  SessionConfig config;
  std::ofstream timing, summary;
  try {
    config = PrepareSession(options);
  } catch (const std::exception& error) {
    return SetupFailure(error.what());
  }
  if (!config.note.empty()) std::fprintf(stderr, "vexor-sim: note: %s\n", config.note.c_str());
  for (std::string problem : {OpenOutput(options.timing, "timing", timing),
                              OpenOutput(options.summary, "summary", summary)}) {
    if (!problem.empty()) return SetupFailure(problem);
  }

  PseudoTerminal pty;
  std::optional<SymlinkGuard> link;
  try {
    pty = OpenPseudoTerminal();
    // The link exists before the path is printed: whoever reads the first line may use it.
    if (!options.link.empty()) link.emplace(options.link, pty.slavePath);
    std::printf("%s\n", pty.slavePath.c_str());
    std::fflush(stdout);
  } catch (const std::exception& error) {
    return SetupFailure(error.what());
  }

  DeviceLink device(std::move(pty.master), LinePacer(options.baud), WaitSignalMask(),
                    AdapterHold(options.adapterLatency));
  if (options.precise) {
    // A paced line sleeps once a block (while the frame arrives and the next request leaves);
    // the kernel's 50 us of timer slack and a late wake-up would stretch every such sleep and
    // count against the host. Spinning the last stretch, as long as the wake-ups have lately
    // been late, ends them on time.
    ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    device.SpinBeforeDeadlines(std::chrono::microseconds(250));
  }
  StdoutReport report(options.quiet, timing.is_open() ? &timing : nullptr,
                      summary.is_open() ? &summary : nullptr);
  SessionResult result = RunDeviceSession(device, config, report);
  timing.close();
  summary.close();
  return Finish(result.exitStatus, result.finalLine);
}

}  // namespace

int main(int argc, char** argv) {
  ParsedOptions parsed = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vexor-sim: %s\nTry 'vexor-sim --help'.\n", parsed.error.c_str());
    return SetupFailure(parsed.error);
  }
  if (parsed.options.help) {
    std::fputs(kSimUsage, stdout);
    return exit_status::kOk;
  }
  if (parsed.options.version) return Finish(exit_status::kOk, "vexor-sim " VEXOR_VERSION);
  return Run(parsed.options);
}
