// A program run by a test: its output collected as it comes (so a test can wait for a line),
// its input fed by the test, signals sent to it, its exit status read. Killed when the test
// ends first.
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

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vexor::flash::testing {

using namespace std::chrono_literals;

struct SubprocessOptions {
  bool inputPipe = false;                // else standard input is /dev/null
  bool outputTerminal = false;           // standard output on a pseudo-terminal
  std::vector<std::string> environment;  // NAME=VALUE added to (or replacing) ours
};

class Subprocess {
 public:
  explicit Subprocess(std::vector<std::string> args, SubprocessOptions options = {}) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (options.inputPipe && ::pipe2(in, O_CLOEXEC) != 0) {
      Fail("pipe2");
      return;
    }
    if (options.outputTerminal) {
      if (::openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0) {
        Fail("openpty");
        return;
      }
      termios tio{};
      ::tcgetattr(out[1], &tio);
      tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as the program wrote them
      ::tcsetattr(out[1], TCSANOW, &tio);
      ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
      ::fcntl(out[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(out, O_CLOEXEC) != 0) {
      {
        Fail("pipe2");
        return;
      }
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
      Fail("pipe2");
      return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inputPipe) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = Environment(options.environment);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    if (spawned != 0) {
      pid_ = -1;
      ::close(out[0]);
      ::close(err[0]);
      {
        Fail("posix_spawn " + args[0]);
        return;
      }
    }
    reader_ = std::thread([this, o = out[0], e = err[0]] { Collect(o, e); });
  }

  ~Subprocess() {
    CloseInput();
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Reap(std::chrono::seconds(10));
    }
    if (reader_.joinable()) reader_.join();
  }
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t Pid() const { return pid_; }

  // Waits until standard output holds `text`; false when the time ran out first or the output
  // ended without it.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return out_.find(text) != std::string::npos || outputEnded_;
    }) && out_.find(text) != std::string::npos;
  }

  // The first line of standard output, without its line end.
  std::string FirstLine(std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout,
                      [&] { return out_.find('\n') != std::string::npos || outputEnded_; });
    return out_.substr(0, out_.find('\n'));
  }

  void Write(const std::string& text) {
    ASSERT_GE(input_, 0);
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // The exit status once the program has ended and its output is all read; -1 when a signal
  // killed it or it had to be killed after `timeout` (a test failure).
  int Wait(std::chrono::milliseconds timeout = 60s) {
    if (!status_) {
      if (!Reap(timeout)) {
        ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms; killed";
        ::kill(pid_, SIGKILL);
        Reap(10s);
      }
    }
    if (reader_.joinable()) reader_.join();
    return *status_;
  }
  bool ExitedNormally() const { return exitedNormally_; }

  std::string Out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string Err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  void Fail(const std::string& what) { ADD_FAILURE() << "cannot start the program: " << what; }

  static std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      bool replaced = false;
      for (const std::string& e : extra) replaced |= e.substr(0, e.find('=')) == name;
      if (!replaced) env.push_back(text);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  bool Reap(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exitedNormally_ = WIFEXITED(status);
        status_ = exitedNormally_ ? WEXITSTATUS(status) : -1;
        return true;
      }
      if (done < 0 || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // Reads both streams until each has ended (a terminal's end reads as EIO).
  void Collect(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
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
        if (got <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
          if (i == 0) outputEnded_ = true;
        } else {
          (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
        }
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
  bool exitedNormally_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_, err_;
  bool outputEnded_ = false;
  std::thread reader_;
};

}  // namespace vexor::flash::testing
