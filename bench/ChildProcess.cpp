/*
 * Starts a program with its stdout on a pipe, collects what it prints, and reaps it together with
 * its resource usage. Reading goes through ReadSome, which gathers output in short steps, and
 * waiting goes through Reap, which sets pid_ to -1 once the child is gone. Signals and clock
 * queries depend on that -1, because the system may give a reaped child's process id to another
 * process.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vexor::bench {

ChildProcess::ChildProcess(std::vector<std::string> argv) : program_(argv.at(0)) {
  int fds[2];
  // Close-on-exec keeps both ends out of other children, where a stray write end would hold back
  // end of file here; the dup2 below gives this child a stdout without the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a pipe for " + program_ + ": " + std::strerror(errno));
  }
  out_.reset(fds[0]);
  vexor::UniqueFd writeEnd(fds[1]);

  std::vector<char*> cargs;
  for (std::string& arg : argv) cargs.push_back(arg.data());
  cargs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  const int error = ::posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program_ + ": " + std::strerror(error));
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Returns true while more may come, which includes a timeout or an interrupted call, and false at
// the end of stdout or on an error. One call waits at most 100 ms, so callers look at their
// deadline that often.
bool ChildProcess::ReadSome(Clock::time_point deadline) {
  if (!out_.valid()) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd entry{out_.get(), POLLIN, 0};
  const int ready =
      ::poll(&entry, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 100)));
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[4096];
  const ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  out_.reset();  // end of file: the child has closed its stdout
  return false;
}

std::string ChildProcess::FirstLine(Clock::time_point deadline) {
  while (output_.find('\n') == std::string::npos && Clock::now() < deadline) {
    if (!ReadSome(deadline)) break;
  }
  return output_.substr(0, output_.find('\n'));
}

bool ChildProcess::Reap(int options) {
  if (pid_ <= 0) return true;
  int status = 0;
  // With WNOHANG a running child gives 0, not pid_, and pid_ stays as it is.
  if (::wait4(pid_, &status, options, &usage_) != pid_) return false;
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool ChildProcess::Exited() {
  return Reap(WNOHANG);
}

int ChildProcess::Wait(Clock::time_point deadline) {
  // Stdout is drained first, since a child blocked on a full pipe would never exit.
  while (Clock::now() < deadline && ReadSome(deadline)) {
  }
  while (!Reap(WNOHANG)) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      Reap(0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void ChildProcess::ReadFor(Clock::duration d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) {
    // After end of file ReadSome returns at once, so the rest is slept through instead of spun.
    if (!ReadSome(until)) std::this_thread::sleep_until(until);
  }
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::chrono::nanoseconds ChildProcess::CpuSoFar() const {
  clockid_t clock;
  timespec now{};
  if (pid_ <= 0 || ::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &now) != 0) {
    return std::chrono::nanoseconds(0);
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds ChildProcess::CpuTime() const {
  auto time = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return time(usage_.ru_utime) + time(usage_.ru_stime);
}

std::string ChildProcess::LastLine() const {
  std::string text = output_;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // With the trailing newlines gone, "one\ntwo\n" gives "two".
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace vexor::bench
