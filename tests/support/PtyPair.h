// Fixtures for the serial tests: pseudo-terminal pairs, temporary directories, environment.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace vexor::serial::testing {

// A pseudo-terminal pair standing in for a serial port: the program opens slavePath like a
// device node; the test plays the device on the master side. The slave descriptor openpty
// hands out is closed at once, so the program's open is the only one.
struct PtyPair {
  UniqueFd master;
  std::string slavePath;

  PtyPair() {
    int masterFd = -1;
    int slaveFd = -1;
    char name[256] = {};
    if (::openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    master.reset(masterFd);
    // Programs a test starts must not inherit the device side: its close is the device hanging up.
    ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    slavePath = name;
    termios tio{};
    ::tcgetattr(masterFd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(masterFd, TCSANOW, &tio);
    ::close(slaveFd);
  }

  void Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("write to the pty master failed");
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads until `count` bytes have come or nothing came for `quiet`.
  std::vector<std::uint8_t> Receive(
      std::size_t count, std::chrono::milliseconds quiet = std::chrono::seconds(5)) const {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[4096];
    while (got.size() < count) {
      pollfd pfd{master.get(), POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0) break;
      const ssize_t n = ::read(master.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
};

// A fresh directory under TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vexor-serial-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, for nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Holds a device the way another locking program would: open plus an exclusive flock.
inline UniqueFd HoldLocked(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    throw std::runtime_error("cannot hold " + path);
  }
  return fd;
}

}  // namespace vexor::serial::testing
