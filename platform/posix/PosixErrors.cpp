// errno values as the serial link meets them, their texts, and the fix for a refused open.
#include <cerrno>
#include <cstring>

#include "SystemErrors.h"

namespace vexor {

ErrorKind KindOfError(int code) {
  switch (code) {
    case 0:
      return ErrorKind::None;
    case EWOULDBLOCK:  // another program's flock (EAGAIN is the same number here)
    case EBUSY:        // another program's exclusive mode (TIOCEXCL)
      return ErrorKind::Busy;
    case EACCES:
    case EPERM:
      return ErrorKind::Permission;
    case ENOENT:
    case ENODEV:
    case ENXIO:  // a node whose device is no longer there
      return ErrorKind::Gone;
    case ENOTTY:  // the first terminal call on something that is not a terminal
      return ErrorKind::NotASerialPort;
    case ETIMEDOUT:
      return ErrorKind::TimedOut;
    case ECANCELED:
      return ErrorKind::Cancelled;
    default:
      return ErrorKind::Other;
  }
}

std::string SystemErrorText(int code) {
  return std::strerror(code);
}

std::string PermissionAdvice() {
  // Serial devices belong to 'dialout' on Debian and its kin.
  return "add the user to the 'dialout' group: " + JoinGroupCommand("dialout");
}

std::string DeviceRuleAdvice() {
  return "a udev rule gives the device to the 'dialout' group (a file in /etc/udev/rules.d with "
         "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"VID\", MODE=\"0660\", GROUP=\"dialout\"), "
         "then join that group: " +
         JoinGroupCommand("dialout");
}

std::string JoinGroupCommand(const std::string& group) {
  // A new group reaches a user's processes only with a new login.
  return "sudo usermod -aG " + group + " $USER, then log in again";
}

}  // namespace vexor
