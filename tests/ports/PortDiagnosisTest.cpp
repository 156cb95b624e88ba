// The port doctor: free, busy (and by whom), permission (and the fix), gone, and the grabbers.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "AdapterLatency.h"
#include "HeldPort.h"
#include "PortDiagnosis.h"
#include "PortErrors.h"
#include "PtyPair.h"
#include "SystemErrors.h"
#include "TestFiles.h"

namespace vexor::serial {
namespace {

namespace fs = std::filesystem;
using vexor::testing::HeldPort;
using vexor::testing::PtyPair;
using vexor::testing::TempDir;

PortInfo PortAt(const std::string& path) {
  PortInfo port;
  port.name = path;
  port.devicePath = path;
  return port;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(PortDiagnosisTest, ErrorNumbersMapToTheStateThatExplainsThem) {
  const struct {
    int errnum;
    PortState state;
  } cases[] = {
      {0, PortState::Free},
      {ENOENT, PortState::Gone},
      {ENODEV, PortState::Gone},
      {ENXIO, PortState::Gone},
      {EACCES, PortState::Permission},
      {EPERM, PortState::Permission},
      {EWOULDBLOCK, PortState::Busy},
      {EBUSY, PortState::Busy},
      {ENOTTY, PortState::NotASerialPort},
      {EIO, PortState::Other},
      {EISDIR, PortState::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StateOfError(c.errnum), c.state) << std::strerror(c.errnum);
  }
}

TEST(PortDiagnosisTest, ProbeTellsFreeBusyGoneAndNotASerialPortApart) {
  PtyPair freePty, heldPty;
  HeldPort holder(heldPty.slavePath);
  TempDir dir;
  const std::string plainFile = (dir.Root() / "plain").string();
  WriteText(plainFile, "not a terminal");
  const std::string link = (dir.Root() / "link-to-held").string();
  fs::create_symlink(heldPty.slavePath, link);
  const std::string holderText =
      "busy: held by pid " + std::to_string(holder.pid()) + " (" + HeldPort::kCommand + ")";

  const struct {
    std::string path;
    PortState state;
    int errnum;
    std::string description;
  } cases[] = {
      {freePty.slavePath, PortState::Free, 0, freePty.slavePath + ": free"},
      {heldPty.slavePath, PortState::Busy, EWOULDBLOCK, heldPty.slavePath + ": " + holderText},
      // A link (as in /dev/serial/by-id) finds the holder of the device behind it.
      {link, PortState::Busy, EWOULDBLOCK, link + ": " + holderText},
      {(dir.Root() / "ttyUSB9").string(), PortState::Gone, ENOENT,
       (dir.Root() / "ttyUSB9").string() +
           ": gone: No such file or directory (no such device: unplugged, or a wrong name)"},
      // They open and lock like a port, but the line cannot be set up.
      {plainFile, PortState::NotASerialPort, ENOTTY,
       plainFile + ": not a serial port (" + std::strerror(ENOTTY) + ")"},
      {"/dev/null", PortState::NotASerialPort, ENOTTY,
       "/dev/null: not a serial port (" + std::string(std::strerror(ENOTTY)) + ")"},
      {dir.Root().string(), PortState::Other, EISDIR,
       dir.Root().string() + ": " + std::strerror(EISDIR)},
  };
  for (const auto& c : cases) {
    const PortDiagnosis d = DiagnosePort(PortAt(c.path));
    EXPECT_EQ(d.state, c.state) << c.path;
    EXPECT_EQ(d.errnum, c.errnum) << c.path;
    EXPECT_EQ(DescribeDiagnosis(d), c.description);
  }
  // The probe lets go at once: the free port is still free for the real open.
  EXPECT_TRUE(ProbePort(freePty.slavePath));
}

TEST(PortDiagnosisTest, APortThisProgramHoldsIsMarkedAsItsOwn) {
  PtyPair pty;
  UniqueFd held = vexor::testing::HoldLocked(pty.slavePath);
  const PortDiagnosis d = DiagnosePort(PortAt(pty.slavePath));
  ASSERT_EQ(d.state, PortState::Busy);
  ASSERT_EQ(d.holders.size(), 1u);
  EXPECT_TRUE(d.holders[0].self);
  EXPECT_EQ(d.holders[0].pid, ::getpid());
  EXPECT_TRUE(Contains(DescribeState(d),
                       "busy: held by this program (pid " + std::to_string(::getpid()) + " ("))
      << DescribeState(d);
}

TEST(PortDiagnosisTest, HoldersAreFoundThroughTheirDescriptorsWithTheirCommands) {
  TempDir proc;
  const fs::path root = proc.Root();
  WriteText(root / "10" / "comm", "minicom\n");
  fs::create_directories(root / "10" / "fd");
  fs::create_symlink("/dev/ttyUSB0", root / "10" / "fd" / "3");
  WriteText(root / "11" / "comm", "bash\n");
  fs::create_directories(root / "11" / "fd");
  fs::create_symlink("/dev/null", root / "11" / "fd" / "0");
  // A process with an empty comm is named by its command line.
  WriteText(root / "12" / "comm", "");
  WriteText(root / "12" / "cmdline", std::string("screen\0/dev/ttyUSB0\0", 20));
  fs::create_directories(root / "12" / "fd");
  fs::create_symlink("/dev/ttyUSB0", root / "12" / "fd" / "7");
  // Not a process; and a process whose descriptors cannot be listed.
  WriteText(root / "self" / "comm", "x\n");
  WriteText(root / "13" / "comm", "hidden\n");

  const std::vector<PortHolder> holders = FindHolders("/dev/ttyUSB0", {root.string()});
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].pid, 10);
  EXPECT_EQ(holders[0].command, "minicom");
  EXPECT_EQ(holders[1].pid, 12);
  EXPECT_EQ(holders[1].command, "screen");
  EXPECT_TRUE(FindHolders("/dev/ttyACM0", {root.string()}).empty());
}

// /proc/PID/stat's tty_nr against the node's device number (/dev/null is 1:3, 259 encoded;
// 4:64, ttyS0, is 1088; a minor above 255 goes to the high bits).
TEST(PortDiagnosisTest, ControllingProcessesAreFoundByTheirTerminalsDeviceNumber) {
  TempDir proc;
  const fs::path root = proc.Root();
  const auto process = [&](const std::string& pid, const std::string& comm, int ttyNr) {
    WriteText(root / pid / "comm", comm + "\n");
    WriteText(root / pid / "stat", pid + " (" + comm + ") S 1 " + pid + " " + pid + " " +
                                       std::to_string(ttyNr) + " -1 4194560 0 0 0");
  };
  process("10", "bash", 259);
  process("11", "odd) name (", 259);  // the command may hold blanks and parentheses
  process("12", "daemon", 0);         // no controlling terminal
  process("13", "ttyS0 login", 1088);
  process("14", "minor 259", (1 << 8) | 3 | (1 << 20));  // 1:259, not 1:3
  WriteText(root / "15" / "comm", "no stat\n");

  const std::vector<PortHolder> found = FindControllingProcesses("/dev/null", {root.string()});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].pid, 10);
  EXPECT_EQ(found[0].command, "bash");
  EXPECT_EQ(found[1].pid, 11);
  EXPECT_EQ(found[1].command, "odd) name (");
  // Not a device: nobody's terminal.
  EXPECT_TRUE(FindControllingProcesses(root.string(), {root.string()}).empty());
}

// A terminal with a shell on it opens and locks like a free port (a shell does not lock its
// terminal), but it is that shell's: the doctor says so and names the process.
TEST(PortDiagnosisTest, AProcesssControllingTerminalIsInUse) {
  PtyPair pty;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {  // a session of its own with the terminal as its controlling terminal
    const int fd = ::open(pty.slavePath.c_str(), O_RDWR);
    const bool made = ::setsid() >= 0 && fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0;
    const char word = made ? 'y' : 'n';
    if (::write(ready[1], &word, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char word = 0;
  const bool told = ::read(ready[0], &word, 1) == 1;
  ::close(ready[0]);
  const PortDiagnosis d = DiagnosePort(PortAt(pty.slavePath));
  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  ASSERT_TRUE(told && word == 'y') << "the child could not take the terminal";

  EXPECT_EQ(d.state, PortState::InUse);
  ASSERT_EQ(d.holders.size(), 1u);
  EXPECT_EQ(d.holders[0].pid, shell);
  EXPECT_TRUE(Contains(
      DescribeDiagnosis(d),
      pty.slavePath + ": in use: the controlling terminal of pid " + std::to_string(shell) + " ("))
      << DescribeDiagnosis(d);
  // Once the shell has gone, the terminal is free.
  EXPECT_EQ(DiagnosePort(PortAt(pty.slavePath)).state, PortState::Free);
}

TEST(PortDiagnosisTest, KnownGrabbersAreNamedWhenTheyRun) {
  const struct {
    std::vector<std::pair<std::string, std::string>> processes;  // directory, comm
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {}},
      {{{"1", "systemd"}, {"20", "bash"}}, {}},
      {{{"1", "systemd"}, {"812", "ModemManager"}}, {"ModemManager"}},
      {{{"5", "brltty"}, {"9", "ModemManager"}, {"10", "brltty"}}, {"ModemManager", "brltty"}},
      // Only an exact name counts, and only in a process's own directory.
      {{{"3", "ModemManagerX"}, {"self", "brltty"}}, {}},
  };
  for (const auto& c : cases) {
    TempDir proc;
    for (const auto& [dir, comm] : c.processes) WriteText(proc.Root() / dir / "comm", comm + "\n");
    const std::vector<std::string> running = RunningPortGrabbers({proc.Root().string()});
    EXPECT_EQ(running, c.expected);
    for (const std::string& grabber : running) {
      EXPECT_TRUE(Contains(GrabberHint(grabber), grabber + " is running")) << grabber;
    }
  }
}

// A process that ends between the open and the read of its comm fails the read (ESRCH); a
// directory in comm's place fails it the same way (EISDIR). The others are still looked at.
TEST(PortDiagnosisTest, AProcessWhoseCommCannotBeReadIsPassedOver) {
  TempDir proc;
  std::filesystem::create_directories(proc.Root() / "7" / "comm");
  WriteText(proc.Root() / "9" / "comm", "ModemManager\n");
  EXPECT_EQ(RunningPortGrabbers({proc.Root().string()}), std::vector<std::string>{"ModemManager"});
}

TEST(PortDiagnosisTest, GroupAccessTellsWhereTheUserStandsWithTheDevicesGroup) {
  // A group number nobody named, so the case does not depend on this system's groups.
  unsigned unnamed = 54321;
  while (::getgrgid(unnamed) != nullptr) ++unnamed;
  const struct {
    unsigned fileGroup;
    std::vector<unsigned> groupsNow;
    std::string user;
    std::string group;
    bool inGroupNow;
    bool listed;
  } cases[] = {
      {0, {0}, "root", "root", true, true},
      // root's primary group in the user database, but not carried by this process (yet).
      {0, {unnamed}, "root", "root", false, true},
      {unnamed, {0}, "root", std::to_string(unnamed), false, false},
      {unnamed, {0}, "", std::to_string(unnamed), false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path device = dir.Root() / "ttyUSB0";
    WriteText(device, "");
    if (::chown(device.c_str(), static_cast<uid_t>(-1), c.fileGroup) != 0) {
      GTEST_SKIP() << "cannot give " << device << " the group " << c.fileGroup;
    }
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    std::optional<GroupAccess> access = GroupAccessOf(device.string(), c.groupsNow, c.user);
    ASSERT_TRUE(access.has_value());
    EXPECT_TRUE(access->groupMayOpen);
    EXPECT_EQ(access->administrators, c.fileGroup == 0);
    ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
    EXPECT_FALSE(GroupAccessOf(device.string(), c.groupsNow, c.user)->groupMayOpen);
    EXPECT_EQ(access->group, c.group);
    EXPECT_EQ(access->inGroupNow, c.inGroupNow) << c.group << " " << c.user;
    EXPECT_EQ(access->listedInGroup, c.listed) << c.group << " " << c.user;
  }
  EXPECT_FALSE(GroupAccessOf("/nonexistent/ttyUSB0", {0}, "root").has_value());
}

TEST(PortDiagnosisTest, TheAdviceNeverSaysToJoinRootsGroupAndNamesTheRuleThatHelps) {
  const std::string advice = DeviceRuleAdvice();
  EXPECT_TRUE(Contains(advice, "MODE=\"0660\", GROUP=\"dialout\"")) << advice;
  EXPECT_FALSE(Contains(advice, "-aG root")) << advice;
}

TEST(PortDiagnosisTest, EachStateReadsAsWhatToDoAboutIt) {
  PortInfo usb = PortAt("/dev/ttyUSB0");
  usb.product = "CP2102 USB to UART";
  usb.manufacturer = "Silicon Labs";
  usb.vendorId = "10c4";
  usb.productId = "ea60";
  usb.serialNumber = "0001";
  auto make = [](PortInfo port, PortState state, int errnum) {
    PortDiagnosis d;
    d.port = std::move(port);
    d.state = state;
    d.errnum = errnum;
    return d;
  };
  const std::string denied = std::strerror(EACCES);

  PortDiagnosis notInGroup = make(PortAt("/dev/ttyS1"), PortState::Permission, EACCES);
  notInGroup.access = GroupAccess{"dialout", false, false};
  PortDiagnosis notYet = notInGroup;
  notYet.access = GroupAccess{"dialout", false, true};
  PortDiagnosis alreadyIn = notInGroup;
  alreadyIn.access = GroupAccess{"uucp", true, true};
  // root's group, or a mode that shuts the group out: joining the group is no fix.
  PortDiagnosis rootsGroup = notInGroup;
  rootsGroup.access = GroupAccess{"root", false, false, false, true};
  PortDiagnosis shutOut = notInGroup;
  shutOut.access = GroupAccess{"dialout", false, false, false, false};
  PortDiagnosis unseen = make(PortAt("/dev/ttyS1"), PortState::Permission, EPERM);
  PortDiagnosis others = make(PortAt("/dev/ttyACM0"), PortState::Busy, EWOULDBLOCK);
  others.holders = {{4242, "minicom", false}, {4243, "", false}};
  PortDiagnosis mixed = others;
  mixed.holders = {{77, "vexor-flash", true}, {4242, "minicom", false}};
  PortDiagnosis hidden = make(PortAt("/dev/ttyACM0"), PortState::Busy, EBUSY);
  PortDiagnosis shell = make(PortAt("/dev/ttyS0"), PortState::InUse, 0);
  shell.holders = {{812, "bash", false}};
  // A shell's jobs share its terminal: the first few are named.
  PortDiagnosis jobs = shell;
  jobs.holders = {{812, "bash", false},
                  {900, "make", false},
                  {901, "sh", true},
                  {902, "cc1", false},
                  {903, "as", false}};
  PortInfo slowAdapter = usb;
  slowAdapter.latencyTimerMs = 16;
  PortInfo fastAdapter = usb;
  fastAdapter.latencyTimerMs = 1;

  const struct {
    PortDiagnosis diagnosis;
    std::string text;
  } cases[] = {
      {make(usb, PortState::Free, 0),
       "/dev/ttyUSB0: free  [CP2102 USB to UART, Silicon Labs, 10c4:ea60, serial 0001]"},
      {make(PortAt("/dev/ttyS0"), PortState::Free, 0), "/dev/ttyS0: free"},
      {notInGroup, "/dev/ttyS1: permission: " + denied +
                       "; the device's group is 'dialout' and you are not in it (sudo usermod -aG "
                       "dialout $USER, then log in again)"},
      {notYet, "/dev/ttyS1: permission: " + denied +
                   "; you were added to the device's group 'dialout', but this login session does "
                   "not carry it yet: log in again (or run 'newgrp dialout')"},
      {alreadyIn, "/dev/ttyS1: permission: " + denied +
                      "; you are in the device's group 'uucp' already; its mode or a security "
                      "module refuses the open"},
      {rootsGroup, "/dev/ttyS1: permission: " + denied +
                       "; the device's group 'root' gives no "
                       "access to it; " +
                       DeviceRuleAdvice()},
      {shutOut, "/dev/ttyS1: permission: " + denied +
                    "; the device's group 'dialout' gives no "
                    "access to it; " +
                    DeviceRuleAdvice()},
      // No group to tell: the general advice, as every open failure gives it.
      {unseen, "/dev/ttyS1: permission: " + std::string(std::strerror(EPERM)) +
                   " (add the user to the 'dialout' group: sudo usermod -aG dialout $USER, then "
                   "log in again)"},
      {others, "/dev/ttyACM0: busy: held by pid 4242 (minicom), pid 4243"},
      {shell, "/dev/ttyS0: in use: the controlling terminal of pid 812 (bash)"},
      {jobs,
       "/dev/ttyS0: in use: the controlling terminal of pid 812 (bash), pid 900 (make), pid 901 "
       "(sh) [this program] and 2 more"},
      {mixed,
       "/dev/ttyACM0: busy: held by pid 77 (vexor-flash) [this program], pid 4242 (minicom)"},
      {hidden, "/dev/ttyACM0: busy: held by another program (whose process this user cannot see)"},
      // The adapter's latency timer: plain when it is 1 ms, what it costs and the fix above.
      {make(fastAdapter, PortState::Free, 0),
       "/dev/ttyUSB0: free  [CP2102 USB to UART, Silicon Labs, 10c4:ea60, serial 0001]  latency "
       "timer 1 ms"},
      {make(slowAdapter, PortState::Free, 0),
       "/dev/ttyUSB0: free  [CP2102 USB to UART, Silicon Labs, 10c4:ea60, serial 0001]  latency "
       "timer 16 ms: above 1 ms, each answer from the device waits up to 16 ms; " +
           LowLatencyAdvice("/dev/ttyUSB0")},
      {make(slowAdapter, PortState::Busy, EBUSY),
       "/dev/ttyUSB0: busy: held by another program (whose process this user cannot see)  [CP2102 "
       "USB to UART, Silicon Labs, 10c4:ea60, serial 0001]"},
      {make(usb, PortState::Other, EIO),
       "/dev/ttyUSB0: " + std::string(std::strerror(EIO)) +
           "  [CP2102 USB to UART, Silicon Labs, 10c4:ea60, serial 0001]"},
      {make(PortAt("/tmp/image.bin"), PortState::NotASerialPort, ENOTTY),
       "/tmp/image.bin: not a serial port (" + std::string(std::strerror(ENOTTY)) + ")"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeDiagnosis(c.diagnosis), c.text);
}

// The window logs OpenFailure's message; the flasher prints "cannot open " and the diagnosis of
// the same failure. Both must give the operator the same reason.
TEST(SharedWording, TheWindowAndTheDoctorGiveTheSameReason) {
  const std::string path = "/nonexistent/ttyUSB0";  // nothing to find out about it
  TempDir proc;                                     // and no process to hold it
  const std::string dialout =
      " (add the user to the 'dialout' group: sudo usermod -aG dialout $USER, then log in again)";
  const std::string gone = " (no such device: unplugged, or a wrong name)";
  const struct {
    int errnum;
    std::string reason;      // after "cannot open PATH: ", in both
    std::string doctorAdds;  // what only the doctor can say
  } cases[] = {
      {EWOULDBLOCK, "busy: held by another program", " (whose process this user cannot see)"},
      {EBUSY, "busy: held by another program", " (whose process this user cannot see)"},
      {EACCES, "permission: Permission denied" + dialout, ""},
      {EPERM, "permission: Operation not permitted" + dialout, ""},
      {ENOENT, "gone: No such file or directory" + gone, ""},
      {ENXIO, "gone: No such device or address" + gone, ""},
      {ENOTTY, "not a serial port (Inappropriate ioctl for device)", ""},
      {EIO, "Input/output error", ""},
  };
  for (const auto& c : cases) {
    const std::string window = OpenFailure(path, c.errnum).message;
    EXPECT_EQ(window, "cannot open " + path + ": " + c.reason);
    const PortDiagnosis d = DiagnoseFailure(PortAt(path), c.errnum, {proc.Root().string()});
    EXPECT_EQ("cannot open " + DescribeDiagnosis(d), window + c.doctorAdds);
  }
}

// What the doctor found replaces the general remark, after the same opening words.
TEST(SharedWording, TheDoctorsFindingsFollowTheSameOpeningWords) {
  PortDiagnosis held;
  held.port = PortAt("/dev/ttyACM0");
  held.state = PortState::Busy;
  held.errnum = EWOULDBLOCK;
  held.holders = {{4242, "minicom", false}};
  PortDiagnosis refused;
  refused.port = PortAt("/dev/ttyS1");
  refused.state = PortState::Permission;
  refused.errnum = EACCES;
  refused.access = GroupAccess{"dialout", false, false};

  const struct {
    PortDiagnosis diagnosis;
    std::string opening;
    std::string doctor;
  } cases[] = {
      {held, "busy: held by ", "busy: held by pid 4242 (minicom)"},
      {refused, "permission: Permission denied",
       "permission: Permission denied; the device's group is 'dialout' and you are not in it "
       "(sudo usermod -aG dialout $USER, then log in again)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenReason(c.diagnosis.errnum).rfind(c.opening, 0), 0u) << c.opening;
    EXPECT_EQ(DescribeState(c.diagnosis), c.doctor);
  }
}

}  // namespace
}  // namespace vexor::serial
