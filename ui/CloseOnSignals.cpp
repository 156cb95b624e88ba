#include "CloseOnSignals.h"

#include <sys/socket.h>

#include <QWidget>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace vexor {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler's only way to the window: the write end of the socket pair, -1 when none.
std::atomic<int> signalFd{-1};

void OnSignalRaised(int signal) {
  const int saved = errno;
  const int fd = signalFd.load();
  const char byte = static_cast<char>(signal);
  // A full socket already holds a pending close; losing this byte changes nothing.
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t rc = ::send(fd, &byte, 1, MSG_DONTWAIT);
  }
  errno = saved;
}

}  // namespace

CloseOnSignals::CloseOnSignals(QWidget& window) : window_(window) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
    throw std::system_error(errno, std::generic_category(), "socketpair");
  }
  read_.reset(fds[0]);
  write_.reset(fds[1]);
  signalFd.store(write_.get());
  notifier_ = std::make_unique<QSocketNotifier>(read_.get(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &CloseOnSignals::OnSignal);

  struct sigaction action {};
  action.sa_handler = OnSignalRaised;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) {
    struct sigaction old {};
    if (::sigaction(signal, &action, &old) == 0) previous_.emplace_back(signal, old);
  }
}

CloseOnSignals::~CloseOnSignals() {
  for (const auto& [signal, old] : previous_) ::sigaction(signal, &old, nullptr);
  signalFd.store(-1);
}

void CloseOnSignals::OnSignal() {
  char bytes[16];
  while (::recv(read_.get(), bytes, sizeof bytes, 0) > 0) {
  }
  window_.close();
}

}  // namespace vexor
