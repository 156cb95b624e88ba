// A pseudo-terminal pair standing in for a serial port: the program under test opens the
// terminal side like a device node, the test plays the device on the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace vexor::testing {

// The slave descriptor openpty hands out is closed at once, so the program's open is the only
// one on the terminal side.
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

}  // namespace vexor::testing
