// The port doctor: the probe, and the search for why it failed.
#include "PortDiagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "UniqueFd.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;

// The numeric entries of the proc root: one per process.
std::vector<pid_t> ProcessIds(const std::string& procRoot) {
  // A root that cannot be opened, or an error while stepping, ends the loop, so the caller gets
  // the ids found so far, possibly none.
  std::vector<pid_t> pids;
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be digits: for "12ab" from_chars yields 12 but stops at 'a', so last is
    // not the end and the entry is skipped.
    if (error == std::errc() && last == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// A file that cannot be opened reads as empty, as when a process ends between the listing and this
// read.
std::string ReadSmallFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// comm is what ps shows; a process that renamed itself to nothing still has its cmdline.
std::string CommandOf(const fs::path& processDir) {
  std::string comm = ReadSmallFile(processDir / "comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  if (!comm.empty()) return comm;
  // Arguments in cmdline are separated by NUL, so this keeps the first one, the program as it was
  // started, often with its path. Without a NUL, find gives npos and the whole text is kept.
  const std::string cmdline = ReadSmallFile(processDir / "cmdline");
  return cmdline.substr(0, cmdline.find('\0'));
}

// The device as the kernel names it in /proc/PID/fd links: symlinks resolved.
std::string Resolved(const std::string& path) {
  // A path that cannot be resolved, such as a device already unplugged, is used as given.
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical.string();
}

// Compares link texts only, so target must already have passed through Resolved. Another user's fd
// directory usually cannot be read; that counts as not holding, which is why BusyText has wording
// for an empty holder list.
bool HoldsPath(const fs::path& processDir, const std::string& target) {
  std::error_code ec;
  for (fs::directory_iterator it(processDir / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, because a descriptor closed during the scan must skip one entry and not
    // end the loop.
    std::error_code linkEc;
    const fs::path link = fs::read_symlink(it->path(), linkEc);
    if (!linkEc && link == target) return true;
  }
  return false;
}

std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  // The call returns 0 with found null when the group does not exist, so both are tested; an
  // unknown group, or an entry too big for the buffer, is shown as its number.
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// Whether userName belongs to gid in the user and group databases (primary or listed member).
bool ListedInGroup(gid_t gid, const std::string& userName) {
  if (userName.empty()) return false;
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* foundUser = nullptr;
  // The primary group is tested first because a group's member list usually leaves out users who
  // have it as their primary group.
  if (::getpwnam_r(userName.c_str(), &user, buffer.data(), buffer.size(), &foundUser) == 0 &&
      foundUser && foundUser->pw_gid == gid) {
    return true;
  }
  group entry{};
  group* found = nullptr;
  // The buffer is used again here, which overwrites the strings user points to; nothing of user is
  // needed after the test above.
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  for (char** member = found->gr_mem; member && *member; ++member) {
    if (userName == *member) return true;
  }
  return false;
}

std::vector<gid_t> ProcessGroups() {
  // The call with size 0 only asks for the count. If the second call fails, its -1 is clamped to 0
  // and only the effective group remains.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  // POSIX leaves open whether getgroups reports the effective group, so it is added here; a
  // duplicate does no harm to the search in GroupAccessOf.
  groups.push_back(::getegid());
  return groups;
}

// Looks up the effective user, the one the kernel checks on open. Without a database entry the
// name is empty, and ListedInGroup answers false for that.
std::string UserName() {
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return {};
}

std::string HolderText(const PortHolder& holder) {
  std::string text = "pid " + std::to_string(holder.pid);
  if (!holder.command.empty()) text += " (" + holder.command + ")";
  return text;
}

std::string BusyText(const PortDiagnosis& d) {
  if (d.holders.empty()) {
    return "busy: held by another program (whose process this user cannot see)";
  }
  // all_of is true for an empty list, so the return above must come first, also for the front()
  // below.
  const bool onlySelf =
      std::all_of(d.holders.begin(), d.holders.end(), [](const PortHolder& h) { return h.self; });
  if (onlySelf) return "busy: held by this program (" + HolderText(d.holders.front()) + ")";
  std::string text = "busy: held by ";
  for (std::size_t i = 0; i < d.holders.size(); ++i) {
    if (i > 0) text += ", ";
    text += HolderText(d.holders[i]);
    if (d.holders[i].self) text += " [this program]";
  }
  return text;
}

std::string DialoutHint(const std::string& group) {
  return "sudo usermod -aG " + group + " $USER, then log in again";
}

// The order of the tests matters: GroupAccessOf sets listedInGroup whenever inGroupNow is set, so
// testing it first would tell a user whose session already has the group to log in again.
std::string PermissionText(const PortDiagnosis& d) {
  std::string text = "permission: " + std::string(std::strerror(d.errnum)) + "; ";
  // No access data means stat failed, so the real group is unknown and the hint falls back to
  // 'dialout'.
  if (!d.access) return text + "the device cannot be looked at (" + DialoutHint("dialout") + ")";
  const GroupAccess& a = *d.access;
  const std::string group = "'" + a.group + "'";
  if (a.inGroupNow) {
    return text + "you are in the device's group " + group +
           " already; its mode or a security module refuses the open";
  }
  if (a.listedInGroup) {
    return text + "you were added to the device's group " + group +
           ", but this login session does not carry it yet: log in again (or run 'newgrp " +
           a.group + "')";
  }
  return text + "the device's group is " + group + " and you are not in it (" +
         DialoutHint(a.group) + ")";
}

std::string UsbText(const PortInfo& port) {
  // A product or manufacturer name alone gives no text; at least one id or a serial number is
  // needed.
  if (port.vendorId.empty() && port.productId.empty() && port.serialNumber.empty()) return {};
  std::vector<std::string> parts;
  if (!port.product.empty()) parts.push_back(port.product);
  if (!port.manufacturer.empty()) parts.push_back(port.manufacturer);
  if (!port.vendorId.empty() || !port.productId.empty()) {
    parts.push_back(port.vendorId + ":" + port.productId);
  }
  if (!port.serialNumber.empty()) parts.push_back("serial " + port.serialNumber);
  std::string text = "  [";
  // Product "Adapter", ids "1234" and "abcd" and serial "7" give "  [Adapter, 1234:abcd, serial
  // 7]"; the leading spaces set it off from the state in DescribeDiagnosis.
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  return text + "]";
}

}  // namespace

PortState StateOfError(int errnum) {
  switch (errnum) {
    case 0:
      return PortState::Free;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return PortState::Gone;
    case EACCES:
    case EPERM:
      return PortState::Permission;
    case EWOULDBLOCK:  // another program's lock
    case EBUSY:        // another program's exclusive mode (TIOCEXCL)
      return PortState::Busy;
    // ENOTTY lands here as well; DescribeState gives it its own words from errnum.
    default:
      return PortState::Other;
  }
}

PortDiagnosis DiagnosePort(const PortInfo& port, const SystemRoots& roots) {
  // The same open and lock a real open takes, so "free" means the update could start now.
  UniqueFd fd(::open(port.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  int errnum = 0;
  if (!fd.valid()) {
    // errno is saved at once, before a later call can overwrite it; the same holds for the failed
    // lock below.
    errnum = errno;
  } else if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    errnum = errno;
  } else if (!::isatty(fd.get())) {
    errnum = ENOTTY;  // opens, but the line cannot be set up
  }
  fd.reset();  // released before looking for holders, so this probe is not one of them
  return DiagnoseFailure(port, errnum, roots);
}

// Also serves a caller that already has the errno of a failed open. The costly searches run only
// for the state that uses them: holders for Busy, group access for Permission.
PortDiagnosis DiagnoseFailure(const PortInfo& port, int errnum, const SystemRoots& roots) {
  PortDiagnosis d;
  d.port = port;
  d.errnum = errnum;
  d.state = StateOfError(errnum);
  if (d.state == PortState::Busy) d.holders = FindHolders(port.devicePath, roots);
  if (d.state == PortState::Permission) d.access = GroupAccessOf(port.devicePath);
  return d;
}

// Resolving first lets a symlink to the device match, since the fd links carry the real name. The
// result is a snapshot in pid order: a process may close the port, or end, while the scan runs.
std::vector<PortHolder> FindHolders(const std::string& devicePath, const SystemRoots& roots) {
  const std::string target = Resolved(devicePath);
  const pid_t self = ::getpid();
  std::vector<PortHolder> holders;
  for (pid_t pid : ProcessIds(roots.proc)) {
    const fs::path dir = fs::path(roots.proc) / std::to_string(pid);
    if (!HoldsPath(dir, target)) continue;
    holders.push_back({pid, CommandOf(dir), pid == self});
  }
  return holders;
}

std::optional<GroupAccess> GroupAccessOf(const std::string& devicePath) {
  return GroupAccessOf(devicePath, ProcessGroups(), UserName());
}

std::optional<GroupAccess> GroupAccessOf(const std::string& devicePath,
                                         const std::vector<gid_t>& groupsNow,
                                         const std::string& userName) {
  struct stat info {};
  // stat follows symlinks, so the group is that of the device node and not of a link to it.
  if (::stat(devicePath.c_str(), &info) != 0) return std::nullopt;
  GroupAccess access;
  access.group = GroupName(info.st_gid);
  access.inGroupNow = std::find(groupsNow.begin(), groupsNow.end(), info.st_gid) != groupsNow.end();
  access.listedInGroup = access.inGroupNow || ListedInGroup(info.st_gid, userName);
  return access;
}

// Reads each process's command once and then searches by grabber, so the result follows the order
// of kGrabbers and names each at most once, however many processes match.
std::vector<std::string> RunningPortGrabbers(const SystemRoots& roots) {
  static const char* const kGrabbers[] = {"ModemManager", "brltty"};
  std::vector<std::string> running;
  std::vector<std::string> commands;
  for (pid_t pid : ProcessIds(roots.proc)) {
    commands.push_back(CommandOf(fs::path(roots.proc) / std::to_string(pid)));
  }
  for (const char* grabber : kGrabbers) {
    // The match is exact: a command that came from cmdline with a path in front is not found.
    if (std::find(commands.begin(), commands.end(), grabber) != commands.end()) {
      running.emplace_back(grabber);
    }
  }
  return running;
}

std::string DescribeState(const PortDiagnosis& d) {
  switch (d.state) {
    case PortState::Free:
      return "free";
    case PortState::Busy:
      return BusyText(d);
    case PortState::Permission:
      return PermissionText(d);
    case PortState::Gone:
      return "gone: " + std::string(std::strerror(d.errnum)) +
             " (no such device: unplugged, or a wrong name)";
    case PortState::Other:
      break;
  }
  // Reached for Other, the state StateOfError gives every errno it does not list.
  if (d.errnum == ENOTTY)
    return "error: not a serial port (" + std::string(std::strerror(ENOTTY)) + ")";
  return "error: " + std::string(std::strerror(d.errnum));
}

std::string DescribeDiagnosis(const PortDiagnosis& d) {
  return d.port.devicePath + ": " + DescribeState(d) + UsbText(d.port);
}

std::string GrabberHint(const std::string& grabber) {
  if (grabber == "ModemManager") {
    return "hint: ModemManager is running; it probes new serial ports and can hold them for a "
           "while (stop it with 'sudo systemctl stop ModemManager', or tell it to leave the "
           "device alone with a udev rule setting ID_MM_DEVICE_IGNORE=1)";
  }
  if (grabber == "brltty") {
    return "hint: brltty is running; it claims USB serial adapters it mistakes for braille "
           "displays (remove it with 'sudo apt remove brltty' if no braille display is used)";
  }
  return "hint: " + grabber + " is running and may hold serial ports";
}

}  // namespace vexor::serial
