// TMyThread: bytes from the port in, complete lines out.
#include "Receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "PortErrors.h"

namespace vexor::serial {

TMyThread::TMyThread(SerialPort& port, LineCallback onLine, LossCallback onLoss)
    : port_(port), onLine_(std::move(onLine)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
  if (!onLine_) onLine_ = [](std::string) {};
  if (onLoss) port_.SetLossHandler(std::move(onLoss));
  thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

TMyThread::~TMyThread() {
  Stop();
}

void TMyThread::Wake() {
  const std::uint64_t one = 1;
  // Cannot fail short of 2^64-1 pending wake-ups; the counter only has to be non-zero.
  [[maybe_unused]] const ssize_t rc = ::write(wake_.get(), &one, sizeof one);
}

void TMyThread::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  Wake();
  if (thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

void TMyThread::Run(std::stop_token stop) {
  LineAssembler assembler;
  std::array<std::uint8_t, 4096> buffer;
  const int fd = port_.NativeHandle();
  auto lose = [this](int errnum) { port_.ReportLoss(LossOf(port_.DevicePath(), errnum)); };

  while (!stop.stop_requested()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      lose(errno);
      break;
    }
    if (fds[1].revents != 0) break;  // Stop()

    const short events = fds[0].revents;
    if (events & POLLIN) {
      // Everything that has arrived in one read; the port never blocks (VMIN=0, O_NONBLOCK).
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        assembler.Feed(std::span(buffer.data(), static_cast<std::size_t>(got)), onLine_);
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Readable yet nothing to read is how a hang-up looks; a pty whose other side closed
      // answers EIO instead.
      lose(got == 0 ? 0 : errno);
      break;
    }
    if (events & POLLNVAL) {
      lose(EBADF);
      break;
    }
    if (events & (POLLHUP | POLLERR)) {
      lose(0);
      break;
    }
  }
  running_.store(false);
}

}  // namespace vexor::serial
