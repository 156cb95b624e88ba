// A program run as a child process with its stdout on a pipe: the simulator, or this driver
// itself for a measurement that needs a process of its own. Killed if still running at the end.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace vexor::bench {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts argv[0] with the rest as its arguments; stdin and stderr are shared with us.
  // Throws std::runtime_error naming the program and the system's reason.
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line of stdout, without its newline; what there is when the deadline passes or
  // stdout ends first.
  std::string FirstLine(Clock::time_point deadline);

  // True once the child has exited (reaped here).
  bool Exited();

  // Reads stdout to its end and reaps the child: its exit status, or -1 when it was killed by
  // a signal or ran past the deadline (it is then killed).
  int Wait(Clock::time_point deadline);

  // Reads what the child writes to stdout for `d` (a talkative child never blocks on a full
  // pipe); also the caller's pause between two looks at something else.
  void ReadFor(Clock::duration d);

  // Sends `signal` to a child still running (the window's close on SIGTERM, say).
  void Signal(int signal);

  // While the child runs: the CPU time it has used so far (all its threads), from its CPU
  // clock; zero once it has been reaped or when the clock cannot be read.
  std::chrono::nanoseconds CpuSoFar() const;

  // Once reaped: the CPU time the child used (user and system, all its threads) and its peak
  // resident memory.
  std::chrono::nanoseconds CpuTime() const;
  long PeakKiB() const { return usage_.ru_maxrss; }

  // The last line of stdout read so far.
  std::string LastLine() const;
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(Clock::time_point deadline);
  bool Reap(int options);

  std::string program_;
  pid_t pid_ = -1;
  int status_ = -1;
  rusage usage_{};
  vexor::UniqueFd out_;
  std::string output_;
};

}  // namespace vexor::bench
