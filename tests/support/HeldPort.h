// A port held the way another program holds it: open plus an exclusive flock, either by the
// test itself or by a child that names itself (its /proc comm) so a test can look for it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "UniqueFd.h"

namespace vexor::testing {

// Held by the test process, for as long as the descriptor lives.
inline UniqueFd HoldLocked(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw std::runtime_error("cannot hold " + path);
  }
  return fd;
}

// Held by a child process, for as long as the object lives.
class HeldPort {
 public:
  static constexpr const char* kCommand = "port-holder";

  explicit HeldPort(const std::string& devicePath) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and _exit: the test process has threads.
      ::close(ready[0]);
      const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      ::prctl(PR_SET_NAME, kCommand, 0, 0, 0);
      [[maybe_unused]] const ssize_t rc = ::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    const ssize_t got = ::read(ready[0], &ok, 1);
    ::close(ready[0]);
    if (got != 1 || ok != 'y') {
      Release();
      throw std::runtime_error("the child cannot hold " + devicePath);
    }
  }
  ~HeldPort() { Release(); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  pid_t pid() const { return pid_; }

 private:
  void Release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
};

}  // namespace vexor::testing
