// The serial line on POSIX systems: termios for the line, flock plus TIOCEXCL for exclusivity,
// a blocking read() for the reader's wait, poll() for a writer's.
#include "PosixTransport.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
  // A blocking read returns as soon as one byte has arrived, with everything that has; the
  // line's own descriptor is non-blocking, so a Read there never waits.
  tio.c_cc[VMIN] = 1;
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

// The reader's descriptor: the same terminal opened a second time, then made blocking. Opened
// after the lock (the port is ours) and before TIOCEXCL (which would refuse it to anyone but
// root), and checked to be the very device the line is, not one plugged in since under the name.
UniqueFd OpenReader(const std::string& devicePath, int line, int* error) {
  UniqueFd reader = OpenDeviceNode(devicePath);
  struct stat lineStat {};
  struct stat readerStat {};
  if (!reader.valid() || ::fstat(line, &lineStat) != 0 || ::fstat(reader.get(), &readerStat) != 0) {
    *error = errno;
    return {};
  }
  if (lineStat.st_rdev != readerStat.st_rdev) {
    *error = ENODEV;
    return {};
  }
  const int flags = ::fcntl(reader.get(), F_GETFL);
  if (flags < 0 || ::fcntl(reader.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = errno;
    return {};
  }
  return reader;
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
  UniqueFd reader;
  // A non-terminal is refused by SetUpLine's TIOCEXCL, with the code callers expect for it.
  if (code == 0 && ::isatty(line.get())) reader = OpenReader(devicePath, line.get(), &code);
  if (code == 0) code = SetUpLine(line.get());
  UniqueFd cancel;
  if (code == 0) {
    cancel = NewEventFd();
    if (!cancel.valid()) code = errno;
  }
  *error = code;
  if (code != 0) return nullptr;
  const bool lowLatencySet = RequestLowLatency(line.get());
  return std::make_unique<PosixTransport>(std::move(line), std::move(reader), std::move(cancel),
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

PosixTransport::PosixTransport(UniqueFd line, UniqueFd reader, UniqueFd cancel, bool lowLatencySet)
    : line_(std::move(line)),
      reader_(std::move(reader)),
      cancel_(std::move(cancel)),
      lowLatencySet_(lowLatencySet) {}

PosixTransport::~PosixTransport() {
  if (lowLatencySet_) EndLowLatency(line_.get());
}

Transport::WaitResult PosixTransport::WaitReadable() {
  if (arrivedBegin_ != arrivedEnd_) return {Event::Readable, 0};
  WakeableRead::Result read = wait_.Read(reader_.get(), arrived_);
  if (read.woken) return {Event::Woken, 0};
  // A blocking read that wants one byte returns nothing only at a hang-up. One that was asleep
  // when the line hung up may answer EIO instead (a pseudo-terminal whose other side closed
  // does), though a read from then on finds the hang-up: the line's descriptor tells which.
  if (read.got < 0) {
    const ReadResult again = ReadOnce(arrived_);
    if (again.count == 0) return {Event::Lost, again.lost ? again.error : read.error};
    read = {false, static_cast<ssize_t>(again.count), 0};
  }
  if (read.got > 0) {
    arrivedBegin_ = 0;
    arrivedEnd_ = static_cast<std::size_t>(read.got);
    return {Event::Readable, 0};
  }
  return {Event::Lost, 0};  // a hang-up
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
  if (arrivedBegin_ != arrivedEnd_) {
    const std::size_t count = std::min(buffer.size(), arrivedEnd_ - arrivedBegin_);
    std::copy_n(arrived_.begin() + static_cast<std::ptrdiff_t>(arrivedBegin_), count,
                buffer.begin());
    arrivedBegin_ += count;
    return {count, false, 0};
  }
  // Nothing waited for: the line's non-blocking descriptor, where nothing yet is EAGAIN and, with
  // VMIN at 1, a read of nothing is a hang-up.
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
  wait_.Wake();
}

}  // namespace vexor::serial
