// Fixtures for the window's link to the device: child programs (vexor-sim, Prg_Vexor) with their
// output on a pipe, waits that keep the window's event loop running, and the window's controls.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../serial/TestSupport.h"
#include "FormFixture.h"
#include "TGauge.h"
#include "TRadioGroup.h"
#include "TextCodec.h"
#include "UniqueFd.h"

extern char** environ;

namespace vexor::testing {

// Against hangs only: every wait here normally ends within a second or two.
constexpr int kHangGuardMs = 60000;

// A program run as a child with its stdout (and stderr) on a pipe; killed if still running when
// the object goes. The environment is the test's plus `env`; it runs in `cwd` when one is given.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {},
               const std::string& cwd = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return;
    }
    out_.reset(fds[0]);
    vexor::UniqueFd writeEnd(fds[1]);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      if (!env.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int error = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      ADD_FAILURE() << "posix_spawn " << args[0] << ": " << std::strerror(error);
      pid_ = -1;
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  const std::string& Output() { return Drain(), output_; }

  // Takes what the pipe holds now, without waiting.
  void Drain() {
    char buffer[4096];
    while (out_.valid()) {
      pollfd entry{out_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 0) <= 0) return;
      const ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        out_.reset();
      }
    }
  }

  // Reaps the child if it has ended; true once it has. Keeps the pipe drained meanwhile.
  bool Exited() {
    Drain();
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    termSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    Drain();
    return true;
  }
  int ExitStatus() const { return exitStatus_; }  // -1 when killed by a signal
  int TermSignal() const { return termSignal_; }

  std::string FirstLine() { return Output().substr(0, output_.find('\n')); }
  std::string LastLine() {
    std::string text = Output();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  }

 private:
  pid_t pid_ = -1;
  vexor::UniqueFd out_;
  std::string output_;
  int exitStatus_ = -1;
  int termSignal_ = 0;
};

// Waits with the event loop running; false when the guard ran out first.
inline bool WaitFor(const std::function<bool()>& done, int guardMs = kHangGuardMs) {
  return QTest::qWaitFor(done, guardMs);
}

// vexor-sim on a fresh pseudo-terminal; the terminal's path is its first line. Its progress
// lines are block-buffered on a pipe, so the test asks stdio (stdbuf) to pass each line at once
// when it follows the progress.
class SimChild : public ChildProcess {
 public:
  explicit SimChild(std::vector<std::string> args, bool lineBuffered = false)
      : ChildProcess(WithProgram(std::move(args), lineBuffered)) {
    WaitFor([this] { return Output().find('\n') != std::string::npos || Exited(); });
    port_ = FirstLine();
    EXPECT_EQ(port_.rfind("/dev/", 0), 0u) << "vexor-sim did not start: " << Output();
  }
  const std::string& Port() const { return port_; }

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args, bool lineBuffered) {
    args.insert(args.begin(), VEXOR_SIM_PROGRAM);
    if (lineBuffered) args.insert(args.begin(), {"/usr/bin/stdbuf", "-oL"});
    return args;
  }
  std::string port_;
};

inline TGauge& GaugeOf(const QWidget& form) {
  return *Control<TGauge>(form, "Gauge1");
}
inline TRadioGroup& PortListOf(const QWidget& form) {
  return *Control<TRadioGroup>(form, "RadioGroup1");
}
inline QTimer& TimerOf(const QWidget& form) {
  return *Control<QTimer>(form, "Timer1");
}
inline QString TextOf(const QWidget& form, const char* name) {
  return Control<QLabel>(form, name)->text();
}

// A terminator that records the status instead of ending the test program.
struct EndRecord {
  std::vector<int> statuses;
  Terminator Recorder() {
    return [this](int status) { statuses.push_back(status); };
  }
};

// A program text (Windows-1251) as the window shows it.
inline QString Decoded(std::string_view cp1251) {
  return QString::fromStdString(DecodeCp1251(cp1251));
}

// Received bytes as a string, for comparing with what was expected on the line.
inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What the device side receives while the window's event loop runs: `count` bytes, or whatever
// came before `quiet` passed without a byte.
inline std::string ReceiveWhileRunning(const serial::testing::PtyPair& pty, std::size_t count,
                                       std::chrono::milliseconds quiet = std::chrono::seconds(2)) {
  std::string got;
  auto lastByte = std::chrono::steady_clock::now();
  while (got.size() < count && std::chrono::steady_clock::now() - lastByte < quiet) {
    QCoreApplication::processEvents();
    const std::string more = AsText(pty.Receive(count - got.size(), std::chrono::milliseconds(5)));
    if (!more.empty()) lastByte = std::chrono::steady_clock::now();
    got += more;
  }
  return got;
}

// The window started on the simulator's port (given `--image IMAGE --quiet` before simArgs),
// the port chosen as the operator would.
struct WindowOnSim {
  WindowOnSim(std::vector<std::string> simArgs, std::size_t payload, std::string_view description)
      : image(WriteImage(dir, payload, description)) {
    simArgs.insert(simArgs.begin(), {"--image", image, "--quiet"});
    sim = std::make_unique<SimChild>(simArgs);
    ports.names = {sim->Port()};
    form = StartForm(image, ports.Source());
    form->SetTerminator(ends.Recorder());
    form->show();
  }

  void ChoosePortAndPoll() {
    PortListOf(*form).SetItemIndex(0);
    // One poll is what the simulator waits for; sending it now spares the 1500 ms wait.
    form->Timer1Timer();
  }

  TempDir dir;
  std::string image;
  std::unique_ptr<SimChild> sim;
  FakePorts ports;
  std::unique_ptr<TForm1> form;
  EndRecord ends;
};

}  // namespace vexor::testing
