// The serial line on POSIX systems: termios for the line, flock plus TIOCEXCL for exclusivity,
// poll() for every wait.
#include "PosixTransport.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace vexor::serial {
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
  // Reads return at once with what has arrived; the reader waits in poll(), not in read().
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

// The lock keeps out every program that also locks, root included (the probe too); it lasts as
// long as the descriptor. Returns 0 or the errno (EWOULDBLOCK: someone else holds it).
int TakeLock(int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

// Everything an open does after the lock; 0 or the errno of the failing step. TIOCEXCL keeps
// out everyone else who is not root, and is the first call that fails on a non-terminal.
int SetUpLine(int fd) {
  if (::ioctl(fd, TIOCEXCL) != 0) return errno;
  if (!SetRawLine(fd) || !LowerModemLines(fd)) return errno;
  if (::tcflush(fd, TCIOFLUSH) != 0) return errno;
  return 0;
}

// Asks the driver to pass received bytes on at once instead of holding them for its latency
// timer (a USB adapter otherwise keeps short answers for 16 ms; ftdi_sio sets the timer to 1 ms).
// Any user who may open the port may ask. Returns true when this call turned the mode on, so
// the close turns it off again. Drivers without the call (a pseudo-terminal, some USB drivers)
// refuse it, which is expected: the port then works as it is.
bool RequestLowLatency(int fd) {
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return false;
  if (info.flags & ASYNC_LOW_LATENCY) return false;  // on already: leave it as found
  info.flags |= ASYNC_LOW_LATENCY;
  return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
}

// Gives the port back as it was found: low latency off again. Best effort on the way out.
void EndLowLatency(int fd) {
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return;
  info.flags &= ~ASYNC_LOW_LATENCY;
  ::ioctl(fd, TIOCSSERIAL, &info);
}

UniqueFd NewEventFd() {
  return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void Signal(int eventFd) {
  const std::uint64_t one = 1;
  // Cannot fail short of 2^64-1 pending signals; the counter only has to be non-zero.
  [[maybe_unused]] const ssize_t rc = ::write(eventFd, &one, sizeof one);
}

bool NothingYet(int errnum) {
  return errnum == EAGAIN || errnum == EWOULDBLOCK || errnum == EINTR;
}

}  // namespace

UniqueFd OpenDeviceNode(const std::string& devicePath) {
  // Non-blocking, or a port waiting for carrier would hang the open; O_NOCTTY, or the port
  // could become our controlling terminal.
  return UniqueFd(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

std::unique_ptr<Transport> OpenTransport(const std::string& devicePath, int* error) {
  UniqueFd line = OpenDeviceNode(devicePath);
  int code = line.valid() ? TakeLock(line.get()) : errno;
  if (code == 0) code = SetUpLine(line.get());
  UniqueFd wake;
  UniqueFd cancel;
  if (code == 0) {
    wake = NewEventFd();
    cancel = wake.valid() ? NewEventFd() : UniqueFd();
    if (!cancel.valid()) code = errno;
  }
  *error = code;
  if (code != 0) return nullptr;
  const bool lowLatencySet = RequestLowLatency(line.get());
  return std::make_unique<PosixTransport>(std::move(line), std::move(wake), std::move(cancel),
                                          lowLatencySet);
}

int ProbeTransport(const std::string& devicePath) {
  const UniqueFd fd = OpenDeviceNode(devicePath);
  if (!fd.valid()) return errno;
  if (const int code = TakeLock(fd.get()); code != 0) return code;
  // It opens, but a line that is no terminal cannot be set up: not free for an update.
  if (!::isatty(fd.get())) return ENOTTY;
  return 0;
}  // the close lets go of the lock

PosixTransport::PosixTransport(UniqueFd line, UniqueFd wake, UniqueFd cancel, bool lowLatencySet)
    : line_(std::move(line)),
      wake_(std::move(wake)),
      cancel_(std::move(cancel)),
      lowLatencySet_(lowLatencySet) {}

PosixTransport::~PosixTransport() {
  if (lowLatencySet_) EndLowLatency(line_.get());
}

Transport::WaitResult PosixTransport::WaitReadable() {
  for (;;) {
    pollfd fds[2] = {{line_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {Event::Lost, errno};
    }
    if (fds[1].revents != 0) {
      std::uint64_t pending = 0;
      [[maybe_unused]] const ssize_t rc = ::read(wake_.get(), &pending, sizeof pending);
      return {Event::Woken, 0};
    }
    // Readable first: bytes that came before a hang-up are read before it is reported. A
    // hang-up is read through too: a pseudo-terminal passes the other side's last bytes on a
    // kernel worker thread, so the hang-up can be seen before them (POLLHUP without POLLIN);
    // the read then returns them, or nothing, which Read reports as the loss.
    const short events = fds[0].revents;
    if (events & POLLNVAL) return {Event::Lost, EBADF};
    if (events & (POLLIN | POLLHUP)) return {Event::Readable, 0};
    if (events & POLLERR) return {Event::Lost, 0};
  }
}

Transport::ReadResult PosixTransport::ReadOnce(std::span<std::uint8_t> buffer) const {
  const ssize_t got = ::read(line_.get(), buffer.data(), buffer.size());
  if (got > 0) return {static_cast<std::size_t>(got), false, 0};
  if (got < 0 && NothingYet(errno)) return {};
  // Nothing to read from a readable line is how a hang-up looks; a pty whose other side closed
  // answers EIO instead.
  return {0, true, got == 0 ? 0 : errno};
}

Transport::ReadResult PosixTransport::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return {};
  // With VMIN=0 a read returns 0 both when nothing has come and when the device hung up. Most
  // reads follow a wait that found the line readable and get bytes at once; otherwise poll()
  // tells the two apart, and only a line that was readable before the read counts as hung up.
  const ssize_t got = ::read(line_.get(), buffer.data(), buffer.size());
  if (got > 0) return {static_cast<std::size_t>(got), false, 0};
  if (got < 0 && !NothingYet(errno)) return {0, true, errno};
  pollfd fd{line_.get(), POLLIN, 0};
  const int ready = ::poll(&fd, 1, 0);
  if (ready < 0) return NothingYet(errno) ? ReadResult{} : ReadResult{0, true, errno};
  if (ready == 0) return {};
  if (fd.revents & POLLNVAL) return {0, true, EBADF};
  return ReadOnce(buffer);
}

int PosixTransport::WriteAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) {
  if (cancelled_.load()) return ECANCELED;
  while (!bytes.empty()) {
    const ssize_t written = ::write(line_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return errno;
    // The driver's buffer is full: wait for room rather than spin, but not past a cancel (a
    // device that stopped taking data must not keep Ctrl-C waiting for the whole stall).
    pollfd fds[2] = {{line_.get(), POLLOUT, 0}, {cancel_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(stall.count()));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready == 0) return ETIMEDOUT;
    if (ready > 0 && fds[1].revents != 0) return ECANCELED;
    if (ready > 0 && !(fds[0].revents & POLLOUT)) return EIO;  // hung up or failed, no room to come
  }
  return 0;
}

void PosixTransport::CancelWrites() {
  cancelled_.store(true);
  // Never read back: the eventfd stays readable, so every later wait for room ends at once too.
  Signal(cancel_.get());
}

void PosixTransport::WakeReader() {
  Signal(wake_.get());
}

}  // namespace vexor::serial
