// The one place where a system error code becomes a kind and words: what it means for a port or
// a file, and how the system says it. One platform file holds the mapping (posix/PosixErrors.cpp,
// win32/Win32Errors.cpp), so the window, the flasher, the port doctor and the file reads word a
// failure of the same kind the same way, and nothing else compares codes with a platform's
// constants. The functions are thread-safe.
#pragma once

#include <string>

namespace vexor {

enum class ErrorKind {
  None,            // no error: the open succeeded, the port is free
  Busy,            // another program holds the port (its lock, or the kernel's exclusive mode)
  Permission,      // this user may not open the device
  Gone,            // no such device: unplugged, or a wrong name
  NotASerialPort,  // the path opens, but it is no terminal: the line cannot be set up
  TimedOut,        // the device took no data for the whole stall timeout
  Cancelled,       // the program itself gave up the write (it is ending on purpose)
  Other,           // anything else: only the system's text says more
};

ErrorKind KindOfError(int code);

// The system's own words for the code ("Permission denied", "No such file or directory").
std::string SystemErrorText(int code);

// How a user comes to be allowed to open serial ports on this system, for a refused open: the
// general advice, and the command that joins the group of a device whose group is known.
std::string PermissionAdvice();
std::string JoinGroupCommand(const std::string& group);
// For a device whose group or mode shuts every ordinary user out: how to give it a group that
// users may join.
std::string DeviceRuleAdvice();

}  // namespace vexor
