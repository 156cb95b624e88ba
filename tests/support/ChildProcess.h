// A program run by a test as a child process: its standard output and error collected as they
// come, so a test can wait for a line or look at them while the program runs; its input fed by
// the test; signals sent to it; its exit status read, with or without waiting. Killed when the
// object goes first.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UniqueFd.h"

extern char** environ;

namespace vexor::testing {

struct ChildOptions {
  bool inputPipe = false;         // standard input written by the test; else /dev/null
  bool outputTerminal = false;    // standard output on a pseudo-terminal; else a pipe
  unsigned short columns = 0;     // that terminal's width; 0: the system's default
  bool errorsWithOutput = false;  // standard error into standard output; else kept apart
  std::map<std::string, std::string> environment{};  // added to (or replacing) the test's own
  std::string workingDirectory{};                    // the test's when empty
};

class ChildProcess {
 public:
  using Duration = std::chrono::milliseconds;

  // argv[0] is the program's path; it is not looked up in PATH.
  explicit ChildProcess(std::vector<std::string> argv, ChildOptions options = {})
      : program_(argv.empty() ? std::string("(no program)") : argv[0]) {
    if (!Start(std::move(argv), options)) {
      // Nothing runs and nothing will come: the program counts as ended, with status -1.
      std::lock_guard lock(mutex_);
      ended_ = outputEnded_ = collected_ = true;
    }
  }

  ~ChildProcess() {
    input_.reset();
    if (!Reap(Duration::zero())) {
      ::kill(pid_, SIGKILL);
      Reap(std::chrono::seconds(10));
    }
    if (reader_.joinable()) reader_.join();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Sends `signal` unless the program has already been reaped (its pid may be someone else's).
  void Signal(int signal) {
    std::lock_guard lock(mutex_);
    if (pid_ > 0 && !ended_) ::kill(pid_, signal);
  }

  void Write(const std::string& text) {
    ASSERT_TRUE(input_.valid()) << "standard input is no pipe (ChildOptions::inputPipe)";
    ASSERT_EQ(::write(input_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The program reads the end of its input.
  void CloseInput() { input_.reset(); }

  // What the program wrote so far.
  std::string Out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string Err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

  // Waits until standard output holds `text`; false when the time ran out first or the output
  // ended without it.
  bool WaitForOutput(const std::string& text, Duration timeout = std::chrono::seconds(20)) {
    return WaitForText(out_, outputEnded_, text, timeout);
  }

  // The same for standard error: the two streams are collected apart, so a line written to one
  // before a line on the other may still be on its way when that other one is seen.
  bool WaitForError(const std::string& text, Duration timeout = std::chrono::seconds(20)) {
    return WaitForText(err_, collected_, text, timeout);
  }

  // The first line of standard output, without its line end; waits for it until `timeout`, or
  // until the output ended without one (then it is all of the output).
  std::string FirstLine(Duration timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout,
                      [&] { return out_.find('\n') != std::string::npos || outputEnded_; });
    return out_.substr(0, out_.find('\n'));
  }

  // Waits until the program's every output stream has ended; false when the time ran out first.
  bool WaitForOutputEnd(Duration timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return collected_; });
  }

  // Without waiting: whether the program has ended and all it wrote has been collected.
  bool Exited() {
    if (!Reap(Duration::zero())) return false;
    std::lock_guard lock(mutex_);
    return collected_;
  }

  // The exit status once the program has ended and its output is all read; -1 when a signal
  // ended it, it could not start, or it had to be killed after `timeout` (a test failure).
  int Wait(Duration timeout = std::chrono::seconds(60)) {
    if (!Reap(timeout)) {
      ADD_FAILURE() << program_ << " did not end within " << timeout.count()
                    << " ms; killed. Its output so far:\n"
                    << Out() << Err();
      ::kill(pid_, SIGKILL);
      Reap(std::chrono::seconds(10));
    }
    if (reader_.joinable()) reader_.join();
    return ExitStatus();
  }

  // Once the program has ended: its exit status, -1 when a signal ended it; the signal, or 0.
  int ExitStatus() {
    std::lock_guard lock(mutex_);
    return exitStatus_;
  }
  int TermSignal() {
    std::lock_guard lock(mutex_);
    return termSignal_;
  }

 private:
  // Waits until `stream` (out_ or err_) holds text, or `ended` says no more will come to it;
  // both are read under the lock.
  bool WaitForText(const std::string& stream, const bool& ended, const std::string& text,
                   Duration timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout,
                      [&] { return stream.find(text) != std::string::npos || ended; });
    return stream.find(text) != std::string::npos;
  }

  bool Start(std::vector<std::string> argv, const ChildOptions& options) {
    if (argv.empty()) return Fail("nothing to run", EINVAL);
    UniqueFd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (options.inputPipe && !Pipe(inRead, inWrite)) return Fail("pipe2", errno);
    if (options.outputTerminal) {
      int master = -1;
      int slave = -1;
      winsize size{};
      size.ws_row = 24;
      size.ws_col = options.columns;
      if (::openpty(&master, &slave, nullptr, nullptr, options.columns ? &size : nullptr) != 0) {
        return Fail("openpty", errno);
      }
      outRead.reset(master);
      outWrite.reset(slave);
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave, F_SETFD, FD_CLOEXEC);
      termios tio{};
      ::tcgetattr(slave, &tio);
      tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as the program wrote them
      ::tcsetattr(slave, TCSANOW, &tio);
    } else if (!Pipe(outRead, outWrite)) {
      return Fail("pipe2", errno);
    }
    if (!options.errorsWithOutput && !Pipe(errRead, errWrite)) return Fail("pipe2", errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inputPipe) {
      posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(
        &actions, options.errorsWithOutput ? outWrite.get() : errWrite.get(), STDERR_FILENO);
    if (!options.workingDirectory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<std::string> environment = Environment(options.environment);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return Fail("posix_spawn", error);

    // The child's ends close here, so the output ends when the program does.
    pid_ = pid;
    input_ = std::move(inWrite);
    reader_ = std::thread([this, out = std::move(outRead), err = std::move(errRead)] {
      Collect(out.get(), err.get());
    });
    return true;
  }

  static bool Pipe(UniqueFd& read, UniqueFd& write) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }

  bool Fail(const std::string& what, int error) {
    ADD_FAILURE() << "cannot start " << program_ << ": " << what << ": " << std::strerror(error);
    return false;
  }

  // The test's environment with `extra` added, replacing the variables of the same name.
  static std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!extra.contains(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
  }

  // Reaps the program if it ends within `timeout`; true once it has been reaped.
  bool Reap(Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (ended_) return true;
      }
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        std::lock_guard lock(mutex_);
        ended_ = true;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        termSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        changed_.notify_all();
        return true;
      }
      if (done < 0 || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Reads both streams (err is -1 when it goes into out) until each has ended; a terminal's end
  // reads as EIO.
  void Collect(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        if (got > 0) {
          (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
        } else {
          fds[i].fd = -1;
          if (i == 0) outputEnded_ = true;
        }
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    outputEnded_ = collected_ = true;
    changed_.notify_all();
  }

  const std::string program_;
  pid_t pid_ = -1;
  UniqueFd input_;
  std::thread reader_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::string out_, err_;
  bool outputEnded_ = false;  // standard output
  bool collected_ = false;    // every stream
  bool ended_ = false;        // reaped
  int exitStatus_ = -1;
  int termSignal_ = 0;
};

// Reading a program's output.

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

}  // namespace vexor::testing
