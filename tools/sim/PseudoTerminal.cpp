/*
 * Creates the pseudo-terminal pair, prepares both sides and hands back only the master and the
 * slave's path. SymlinkGuard works separately on whatever target string it is given, so the path
 * has to exist first. Failures from both go through Fail, which takes its reason from errno.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace vexor::sim {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeRaw(int fd, const char* side) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) Fail(std::string("tcgetattr on the ") + side);
  ::cfmakeraw(&settings);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) Fail(std::string("tcsetattr on the ") + side);
}

}  // namespace

PseudoTerminal OpenPseudoTerminal() {
  int masterFd = -1, slaveFd = -1;
  if (::openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr) != 0) Fail("openpty");
  // Both descriptors get an owner before the next call that can throw, so a failure below leaks
  // neither.
  PseudoTerminal pty{UniqueFd(masterFd), {}};
  UniqueFd slave(slaveFd);

  MakeRaw(pty.master.get(), "pseudo-terminal master");
  MakeRaw(slave.get(), "pseudo-terminal slave");

  char name[PATH_MAX];
  // ttyname_r returns its error number, while Fail reads errno, hence the copy.
  if (int error = ::ttyname_r(slave.get(), name, sizeof name); error != 0) {
    errno = error;
    Fail("ttyname_r on the pseudo-terminal slave");
  }
  pty.slavePath = name;

  // The flags are read first so that adding O_NONBLOCK keeps those already set.
  int flags = ::fcntl(pty.master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pty.master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    Fail("fcntl O_NONBLOCK on the pseudo-terminal master");
  }
  if (::fcntl(pty.master.get(), F_SETFD, FD_CLOEXEC) != 0) {
    Fail("fcntl FD_CLOEXEC on the pseudo-terminal master");
  }
  return pty;  // the slave descriptor closes here
}

SymlinkGuard::SymlinkGuard(std::string link, std::string target)
    : link_(std::move(link)), target_(std::move(target)) {
  struct stat info {};
  // lstat looks at the link itself, so a link whose target is gone is still found and replaced;
  // with stat it would seem absent and symlink would then fail.
  if (::lstat(link_.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      errno = EEXIST;
      Fail("cannot make the link " + link_ + " (not a symlink, left alone)");
    }
    if (::unlink(link_.c_str()) != 0) Fail("cannot replace the old link " + link_);
  }
  if (::symlink(target_.c_str(), link_.c_str()) != 0) Fail("cannot make the link " + link_);
}

SymlinkGuard::~SymlinkGuard() {
  char points[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length. A negative
  // length means no readable link, and nothing is removed.
  ssize_t length = ::readlink(link_.c_str(), points, sizeof points - 1);
  if (length >= 0 && std::string(points, static_cast<std::size_t>(length)) == target_) {
    ::unlink(link_.c_str());
  }
}

}  // namespace vexor::sim
