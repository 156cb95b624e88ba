// What the port doctor finds out on Linux: who holds a port (/proc), the device's group and
// the user's standing with it (the user and group databases), and the known port grabbers.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>

#include "PortDiagnosis.h"
#include "PosixFileText.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;

// The numeric entries of the proc root: one per process.
std::vector<pid_t> ProcessIds(const std::string& procRoot) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The number must span the whole name: "self" does not parse at all, and "12ab" stops at the
    // "a", so neither counts as a process.
    if (error == std::errc() && last == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  // Directory order is not relied on: the callers report processes by ascending pid.
  std::sort(pids.begin(), pids.end());
  return pids;
}

// comm is what ps shows; a process that renamed itself to nothing still has its cmdline.
std::string CommandOf(const fs::path& processDir) {
  std::string comm = ReadFileText(processDir / "comm").value_or("");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  if (!comm.empty()) return comm;
  const std::string cmdline = ReadFileText(processDir / "cmdline").value_or("");
  // The arguments in cmdline are separated by NUL bytes, so this keeps the first one only; when
  // the file is empty or unreadable the result is an empty string.
  return cmdline.substr(0, cmdline.find('\0'));
}

// The device as the kernel names it in /proc/PID/fd links: symlinks resolved.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // A path that cannot be resolved is returned as given, so the search still runs, on the literal
  // name.
  return ec ? path : canonical.string();
}

bool HoldsPath(const fs::path& processDir, const std::string& target) {
  std::error_code ec;
  // When the fd folder cannot be opened (another user's process, or one that has just ended) the
  // loop has no rounds and the process counts as not holding the port.
  for (fs::directory_iterator it(processDir / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkEc;
    const fs::path link = fs::read_symlink(it->path(), linkEc);
    // Each link has its own error code, so a descriptor closed during the walk is passed over
    // without ending the loop.
    if (!linkEc && link == target) return true;
  }
  return false;
}

// The controlling terminal's device number in /proc/PID/stat (tty_nr, the fifth field after
// the command, which may itself hold blanks and parentheses); nothing when unreadable.
std::optional<dev_t> ControllingTerminalOf(const fs::path& processDir) {
  const std::string stat = ReadFileText(processDir / "stat").value_or("");
  // The last ')' ends the command even when the name holds some itself: in "77 (a (b) c) S 1 77 77
  // 48129" the fields start at "S".
  const auto commandEnd = stat.rfind(')');
  if (commandEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(commandEnd + 1));
  std::string state;
  long long parent = 0, group = 0, session = 0, ttyNr = 0;
  // A tty_nr of 0 means that the process has no controlling terminal.
  if (!(fields >> state >> parent >> group >> session >> ttyNr) || ttyNr <= 0) return std::nullopt;
  // The kernel's encoding: major in bits 8-15, minor in bits 0-7 and 20-31.
  const auto number = static_cast<unsigned long long>(ttyNr);
  // For example 48129 is 0xBC01: major 0xBC = 188, minor 1. The shift by 12 moves bits 20-31 down
  // to bits 8-19, just above the minor's low byte.
  return makedev((number >> 8) & 0xfff, (number & 0xff) | ((number >> 12) & 0xfff00));
}

std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  // The call also returns 0 when the group does not exist and then leaves found null, so both are
  // checked; a gid without a name is shown as its number.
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
  // The primary group is looked up apart because it stands in the user's passwd entry and need not
  // be repeated in the group's member list.
  if (::getpwnam_r(userName.c_str(), &user, buffer.data(), buffer.size(), &foundUser) == 0 &&
      foundUser && foundUser->pw_gid == gid) {
    return true;
  }
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  // gr_mem is an array of names that ends with a null pointer.
  for (char** member = found->gr_mem; member && *member; ++member) {
    if (userName == *member) return true;
  }
  return false;
}

std::vector<unsigned> ProcessGroups() {
  // With a size of 0 getgroups only reports how many groups there are; a failure (-1) is raised to
  // 0 so that it never becomes a huge vector size.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  // POSIX leaves open whether getgroups includes the effective group, so it is added here; a
  // duplicate does no harm, as the list is only searched.
  groups.push_back(::getegid());
  return std::vector<unsigned>(groups.begin(), groups.end());
}

std::string UserName() {
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* found = nullptr;
  // The effective user is the one named, in line with the effective group added in ProcessGroups.
  if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return {};
}

}  // namespace

std::vector<PortHolder> FindHolders(const std::string& devicePath, const SystemRoots& roots) {
  // The links under fd hold resolved paths, so a name like /dev/serial/by-id/... must be resolved
  // first or it would match none of them.
  const std::string target = Resolved(devicePath);
  const pid_t self = ::getpid();
  std::vector<PortHolder> holders;
  for (pid_t pid : ProcessIds(roots.proc)) {
    const fs::path dir = fs::path(roots.proc) / std::to_string(pid);
    if (!HoldsPath(dir, target)) continue;
    // This process is listed too, marked by the last field; the command may be empty if the
    // process ended after its descriptors were read.
    holders.push_back({pid, CommandOf(dir), pid == self});
  }
  return holders;
}

std::vector<PortHolder> FindControllingProcesses(const std::string& devicePath,
                                                 const SystemRoots& roots) {
  struct stat node {};
  // st_rdev identifies a device only for device nodes, so a path that is missing or is no
  // character device has no controlling processes.
  if (::stat(devicePath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return {};
  const pid_t self = ::getpid();
  std::vector<PortHolder> controlling;
  for (pid_t pid : ProcessIds(roots.proc)) {
    const fs::path dir = fs::path(roots.proc) / std::to_string(pid);
    // Device numbers are compared, not paths, so a link to the node serves as well; a process
    // without a terminal gives nullopt, which equals no number.
    if (ControllingTerminalOf(dir) == node.st_rdev) {
      controlling.push_back({pid, CommandOf(dir), pid == self});
    }
  }
  return controlling;
}

std::optional<GroupAccess> GroupAccessOf(const std::string& devicePath) {
  return GroupAccessOf(devicePath, ProcessGroups(), UserName());
}

std::optional<GroupAccess> GroupAccessOf(const std::string& devicePath,
                                         const std::vector<unsigned>& groupsNow,
                                         const std::string& userName) {
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0) return std::nullopt;
  GroupAccess access;
  access.group = GroupName(info.st_gid);
  access.inGroupNow = std::find(groupsNow.begin(), groupsNow.end(), info.st_gid) != groupsNow.end();
  // The two answers can differ: a process keeps the groups it was started with, so a user just
  // added to the group is listed but not in it now. Being in it now counts as listed without a
  // lookup.
  access.listedInGroup = access.inGroupNow || ListedInGroup(info.st_gid, userName);
  // A serial port is opened for reading and writing, so both bits are needed: mode 0660 passes,
  // 0640 does not.
  access.groupMayOpen = (info.st_mode & S_IRGRP) != 0 && (info.st_mode & S_IWGRP) != 0;
  access.administrators = info.st_gid == 0;
  return access;
}

std::vector<std::string> RunningPortGrabbers(const SystemRoots& roots) {
  static const char* const kGrabbers[] = {"ModemManager", "brltty"};
  std::vector<std::string> running;
  std::vector<std::string> commands;
  for (pid_t pid : ProcessIds(roots.proc)) {
    // The commands are gathered once and then searched for each grabber, so /proc is walked a
    // single time and a grabber with several processes is reported once, in the order of
    // kGrabbers.
    commands.push_back(CommandOf(fs::path(roots.proc) / std::to_string(pid)));
  }
  for (const char* grabber : kGrabbers) {
    if (std::find(commands.begin(), commands.end(), grabber) != commands.end()) {
      running.emplace_back(grabber);
    }
  }
  return running;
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
  // Names without advice of their own still get a usable line, so a new entry in kGrabbers works
  // before a hint is written for it.
  return "hint: " + grabber + " is running and may hold serial ports";
}

// FindHolders passes over processes whose descriptors this user may not read; this clause words
// that case and needs a subject ahead of it.
std::string UnknownHoldersRemark() {
  return "whose process this user cannot see";
}

}  // namespace vexor::serial
