// The serial port on POSIX systems: termios for the line, flock plus TIOCEXCL for exclusivity.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "PortBackend.h"

namespace vexor::serial::backend {
namespace {

// The device talks 115200 8N1 with no flow control of any kind and sends binary-clean bytes,
// so nothing may be translated, echoed or interpreted on the way in or out.
bool SetRawLine(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0) return false;
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK);
  tio.c_oflag &= ~(OPOST | ONLCR | OCRNL);
  // Reads return at once with what has arrived; the receiver waits in poll(), not in read().
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Linux raises DTR and RTS on every open; the device expects them low. A pseudo-terminal has
// no modem lines and says so with ENOTTY or EINVAL, which is fine.
bool LowerModemLines(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  return ::ioctl(fd, TIOCMBIC, &lines) == 0 || errno == ENOTTY || errno == EINVAL;
}

}  // namespace

UniqueFd OpenPort(const std::string& devicePath, int* errnum) {
  // Non-blocking, or a port waiting for carrier would hang the open; O_NOCTTY, or the port
  // could become our controlling terminal.
  UniqueFd fd(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  // The lock keeps out every program that also locks, root included; TIOCEXCL keeps out
  // everyone else who is not root. Both last as long as the descriptor.
  const bool ready = fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
                     ::ioctl(fd.get(), TIOCEXCL) == 0 && SetRawLine(fd.get()) &&
                     LowerModemLines(fd.get()) && ::tcflush(fd.get(), TCIOFLUSH) == 0;
  if (!ready) {
    *errnum = errno;
    return UniqueFd();
  }
  *errnum = 0;
  return fd;
}

int WriteAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall,
             int cancel) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return errno;
    // The driver's buffer is full: wait for room rather than spin, but not past a cancel (a
    // device that stopped taking data must not keep Ctrl-C waiting for the whole stall).
    pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(stall.count()));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready == 0) return ETIMEDOUT;
    if (ready > 0 && fds[1].revents != 0) return ECANCELED;
    if (ready > 0 && !(fds[0].revents & POLLOUT)) return EIO;  // hung up or failed, no room to come
  }
  return 0;
}

UniqueFd OpenWriteCanceller() {
  return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void SignalWriteCanceller(int cancel) {
  const std::uint64_t one = 1;
  // Never read back: the descriptor stays readable, so every later wait ends at once too.
  [[maybe_unused]] const ssize_t rc = ::write(cancel, &one, sizeof one);
}

}  // namespace vexor::serial::backend
