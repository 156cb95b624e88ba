// The port doctor: whether a port can be opened now and, when not, exactly why.
//
// Other tools report every failed open as "cannot open"; people then chase the wrong cause.
// The causes are kept apart here, each with what it takes to fix it:
//   busy       another program holds the port: which process (pid and command);
//   in use     the port opens, but it is some process's controlling terminal (a shell or a
//              login on it): an update would talk to that process's terminal;
//   permission the user may not open the device: its group, whether the user is in it, the hint;
//   gone       there is no such device (unplugged, or a wrong name);
//   not a serial port: the path opens, but the line cannot be set up.
// The reasons read as the window's and the flasher's do (PortErrors.h), with what the doctor
// found in place of the general remark. ModemManager and brltty are named when they run, since
// both are known to grab new serial ports for a moment after they appear.
//
// Everything here reads the system only (on Linux /proc, the group database, the device node;
// Windows tells neither who holds a port nor who may open it, so there only the probe speaks);
// the probe is the port list's (ProbeTransport): it opens and locks the port for an instant and
// releases it at once. The functions are thread-safe: they share no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PortDiscovery.h"

namespace vexor::serial {

enum class PortState {
  Free,            // could be opened and locked just now
  Busy,            // held by another program (its lock, or the kernel's exclusive mode)
  InUse,           // opens, but is a process's controlling terminal (a shell runs on it)
  Permission,      // the user may not open the device
  Gone,            // no such device
  NotASerialPort,  // opens, but is no terminal: the line cannot be set up
  Other,           // any other failure (an I/O error...): the system's reason
};

// A process that has the device open.
struct PortHolder {
  long pid = 0;
  std::string command;  // /proc/PID/comm, or the first word of cmdline; empty when unreadable
  bool self = false;    // this very program
};

// The device's group and where the user stands with it.
struct GroupAccess {
  std::string group;            // the group's name, or its number when it has no name
  bool inGroupNow = false;      // this process carries the group (primary or supplementary)
  bool listedInGroup = false;   // the user is a member in the group database, perhaps not yet
                                // in this login session (added, but not logged in again)
  bool groupMayOpen = true;     // the device's mode lets its group read and write it
  bool administrators = false;  // the group is the administrator's own (root): never a group
                                // to join for a serial port
};

struct PortDiagnosis {
  PortInfo port;
  PortState state = PortState::Free;
  int errnum = 0;                     // the failing open's system code; 0 when free
  std::vector<PortHolder> holders;    // Busy: who has the device open (may be empty);
                                      // InUse: whose controlling terminal it is
  std::optional<GroupAccess> access;  // Permission: when the device could be looked at
};

// Where the doctor looks; tests point these at a folder of their own.
struct SystemRoots {
  std::string proc = "/proc";
};

// Which state an open's system code means.
PortState StateOfError(int errnum);

// Probes the port (ProbeTransport: opens, locks, checks it is a terminal, lets go at once) and,
// when that fails, finds out why; a port that passes is still in use when it is some process's
// controlling terminal.
PortDiagnosis DiagnosePort(const PortInfo& port, const SystemRoots& roots = {});

// The diagnosis of an open that already failed with the system code errnum (no new probe).
PortDiagnosis DiagnoseFailure(const PortInfo& port, int errnum, const SystemRoots& roots = {});

// The processes with a descriptor open on devicePath (compared after resolving links, so a
// symlink to the device finds its holders too), in pid order. Processes whose descriptors
// cannot be read are skipped.
std::vector<PortHolder> FindHolders(const std::string& devicePath, const SystemRoots& roots = {});

// The processes whose controlling terminal is the device at devicePath (links resolved), in pid
// order: on Linux the tty_nr of /proc/PID/stat against the node's device number. Windows has no
// controlling terminals: none.
std::vector<PortHolder> FindControllingProcesses(const std::string& devicePath,
                                                 const SystemRoots& roots = {});

// The device's group and the user's standing with it, from the node's owner group; nullopt when
// the node cannot be looked at. groupsNow are the process's group ids (primary included);
// userName is looked up in the group's member list.
std::optional<GroupAccess> GroupAccessOf(const std::string& devicePath);
std::optional<GroupAccess> GroupAccessOf(const std::string& devicePath,
                                         const std::vector<unsigned>& groupsNow,
                                         const std::string& userName);

// The known port grabbers that run now ("ModemManager", "brltty"), each once, in that order.
std::vector<std::string> RunningPortGrabbers(const SystemRoots& roots = {});

// One line for people: "PATH: STATE[: detail][  [usb facts]][  latency timer (free ports)]":
//   /dev/ttyUSB0: free  [CP2102 USB to UART, 10c4:ea60, serial 0001]
//   /dev/ttyUSB1: free  [FT232R USB UART, FTDI, 0403:6001, serial A1]  latency timer 16 ms:
//     above 1 ms, each answer from the device waits up to 16 ms; vexor asks the driver ...
//   /dev/ttyACM0: busy: held by pid 4242 (minicom)
//   /dev/ttyS0: in use: the controlling terminal of pid 812 (bash)
//   /dev/ttyS1: permission: Permission denied; the device's group is 'dialout' and you are not
//     in it (sudo usermod -aG dialout $USER, then log in again)
//   /dev/ttyUSB3: gone: No such file or directory (no such device: unplugged, or a wrong name)
std::string DescribeDiagnosis(const PortDiagnosis& diagnosis);

// The part after "PATH: ", for messages that name the port themselves. It begins with the same
// words as OpenReason(errnum) (PortErrors.h); the doctor's findings take the place of the
// general remark, or follow it when there are none to tell.
std::string DescribeState(const PortDiagnosis& diagnosis);

// The hint line about a running grabber.
std::string GrabberHint(const std::string& grabber);

// What the doctor adds about a busy port whose holders it did not find: on Linux, processes
// this user may not look at; Windows never names the holder of a port.
std::string UnknownHoldersRemark();

}  // namespace vexor::serial
