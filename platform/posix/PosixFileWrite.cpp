#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "FileWrite.h"
#include "RemovedOnStop.h"
#include "SystemErrors.h"
#include "UniqueFd.h"

namespace vexor {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " '" + path + "': " + SystemErrorText(error));
}

// A FIFO, a device or a folder where a file to append to was asked for.
[[noreturn]] void FailNotRegular(const std::string& path) {
  throw std::runtime_error("cannot append to '" + path + "': not a regular file");
}

mode_t ModeFor(const std::optional<std::string>& modeOf) {
  if (modeOf) {
    struct stat info {};
    if (::stat(modeOf->c_str(), &info) != 0) Fail("cannot read", *modeOf, errno);
    return info.st_mode & 07777;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// Plain reads rather than a stream: a stream opens a folder without complaint and then fails
// with an exception that names no file.
std::vector<char> ReadWholeFile(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) Fail("cannot read", path, errno);
  std::vector<char> bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", path, errno);
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}

// Only a new file or a regular one is replaced: the rename would otherwise put a plain file in
// the place of a link or a device node (as root, even one of the system's own in /dev).
void CheckReplaceable(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    Fail("cannot write", path, errno);
  }
  if (S_ISREG(info.st_mode)) return;
  if (S_ISDIR(info.st_mode)) Fail("cannot write", path, EISDIR);
  throw std::runtime_error("cannot write '" + path + "': not a regular file (" +
                           KindOf(info.st_mode) + ")");
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const char> bytes,
                         const std::optional<std::string>& modeOf) {
  const mode_t mode = ModeFor(modeOf);
  CheckReplaceable(path);
  std::string temp = path + ".tmp-XXXXXX";
  UniqueFd file(::mkstemp(temp.data()));
  if (!file.valid()) Fail("cannot write", path, errno);
  const RemovedOnStop removedOnStop(temp);
  auto failWith = [&](int error) {
    file.reset();
    ::unlink(temp.c_str());
    Fail("cannot write", path, error);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0) failWith(errno);
  // close() reports what a delayed write could not do; only then may the file take path's place.
  if (::close(file.release()) != 0) failWith(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) failWith(errno);
}

namespace {

// The file at path opened to append to, made when missing, or a throw when it is no regular
// file: a FIFO or a device would block the writer or swallow the record. O_NONBLOCK keeps the
// open itself from waiting for a FIFO's reader; a regular file ignores it.
UniqueFd OpenToAppend(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) FailNotRegular(path);
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file.valid()) Fail("cannot append to", path, errno);
  // Made something else between the look and the open.
  if (::fstat(file.get(), &info) != 0) Fail("cannot append to", path, errno);
  if (!S_ISREG(info.st_mode)) FailNotRegular(path);
  return file;
}

}  // namespace

void WriteNewFile(const std::string& path, std::string_view bytes, bool ownerOnly) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       ownerOnly ? 0600 : 0666));
  if (!file.valid()) Fail("cannot write", path, errno);
  auto failWith = [&](int error) {
    file = UniqueFd();
    ::unlink(path.c_str());
    Fail("cannot write", path, error);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failWith(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) failWith(errno);
}

void CheckAppendable(const std::string& path) {
  UniqueFd file = OpenToAppend(path);
  if (::close(file.release()) != 0) Fail("cannot append to", path, errno);
}

void AppendDurably(const std::string& path, std::string_view bytes) {
  // O_APPEND: each write lands at the end as one piece, whoever else appends. The lock keeps
  // other writers (another flasher on the same report) out while a failed append is cut back.
  UniqueFd file = OpenToAppend(path);
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) Fail("cannot append to", path, errno);
  }
  struct stat before {};
  if (::fstat(file.get(), &before) != 0) Fail("cannot append to", path, errno);
  // A record is appended whole or not at all: a full disk must not leave the start of one
  // that the next record would be glued to.
  auto failWith = [&](int error) {
    if (::ftruncate(file.get(), before.st_size) == 0) ::fsync(file.get());
    Fail("cannot append to", path, error);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) failWith(errno);
  if (::close(file.release()) != 0) Fail("cannot append to", path, errno);
}

}  // namespace vexor
