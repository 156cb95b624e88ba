// The console on POSIX: SIGINT and SIGTERM arrive as data on a signalfd instead of interrupting
// whichever thread, and one watcher thread waits on it, on standard input (in test mode) and on
// its own wake-up descriptor.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Console.h"
#include "UniqueFd.h"

namespace vexor::flash {

struct ConsoleOutput::Saved {};

ConsoleOutput::ConsoleOutput() {
  // stdio writes bytes as given here: nothing to set up. A reader that went away (a closed
  // pipe, `| head -1`) or a file grown to the system's size limit must not kill the updates:
  // such a write fails with EPIPE or EFBIG instead, and the text is lost, not the device or
  // its record.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  const char* term = std::getenv("TERM");
  redraws_ = ::isatty(STDOUT_FILENO) == 1 && !(term && std::string(term) == "dumb");
}

ConsoleOutput::~ConsoleOutput() = default;

int ConsoleOutput::Columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

struct ConsoleWatch::Impl {
  ConsoleHandlers handlers;
  UniqueFd signals;
  UniqueFd wake;  // written by the destructor: the watcher ends
  std::thread watcher;

  void Watch(bool watchInput) {
    for (;;) {
      pollfd fds[3] = {{signals.get(), POLLIN, 0},
                       {wake.get(), POLLIN, 0},
                       {watchInput ? STDIN_FILENO : -1, POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;  // cannot wait: the program's own ends (its workers' limits) still hold
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) {
        while (const int signal = NextSignal(signals.get())) handlers.interrupt(128 + signal);
      }
      if (fds[2].revents != 0) watchInput = ReadInput();
    }
  }

  // The next signal waiting on the signalfd, 0 when none is.
  static int NextSignal(int fd) {
    signalfd_siginfo info{};
    if (::read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
  }

  // Reads what input has come: one call per line; false at the end of input.
  bool ReadInput() {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) {
      handlers.inputEnd();
      return false;
    }
    const auto lines = std::count(buffer, buffer + got, '\n');
    for (long i = 0; i < lines; ++i) handlers.inputLine();
    return true;
  }
};

ConsoleWatch::ConsoleWatch(ConsoleHandlers handlers, bool watchInput)
    : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
  // Blocked in this thread before any other starts, so every thread inherits the mask and the
  // signals wait for the signalfd. They stay blocked afterwards: the process ends soon.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A dropped SSH session hangs the terminal up: the updates end cleanly, as on SIGTERM.
  sigaddset(&set, SIGHUP);
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    error_ = std::string("cannot block SIGINT, SIGTERM and SIGHUP: ") + std::strerror(error);
    return;
  }
  impl_->signals.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!impl_->signals.valid()) {
    error_ = std::string("cannot make a signalfd: ") + std::strerror(errno);
    return;
  }
  impl_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl_->wake.valid()) {
    error_ = std::string("cannot make an eventfd: ") + std::strerror(errno);
    return;
  }
  impl_->watcher = std::thread([impl = impl_.get(), watchInput] { impl->Watch(watchInput); });
}

ConsoleWatch::~ConsoleWatch() {
  if (!impl_->watcher.joinable()) return;
  const std::uint64_t one = 1;
  if (::write(impl_->wake.get(), &one, sizeof one) != sizeof one) {
    // Cannot happen with a counter this far from its limit; the join would then wait forever.
    std::abort();
  }
  impl_->watcher.join();
}

}  // namespace vexor::flash
