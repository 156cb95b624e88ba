// Windows error codes (GetLastError) as the serial link meets them, their texts, and the fix
// for a refused open.
#include <windows.h>

#include "SystemErrors.h"
#include "Win32ErrorText.h"

namespace vexor {

ErrorKind KindOfError(int code) {
  switch (static_cast<DWORD>(code)) {
    case NO_ERROR:
      return ErrorKind::None;
    // Windows lets one handle at a time have a COM port, and refuses every other open with
    // "access denied"; the users themselves may open any port.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return ErrorKind::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:  // a port whose device went away (a pulled adapter, a closed pty)
      return ErrorKind::Gone;
    // What the comm calls answer on a device that is no serial port.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_HANDLE:
      return ErrorKind::NotASerialPort;
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:  // the driver's own write timeout
      return ErrorKind::TimedOut;
    case ERROR_CANCELLED:
    case ERROR_OPERATION_ABORTED:
      return ErrorKind::Cancelled;
    default:
      return ErrorKind::Other;
  }
}

std::string SystemErrorText(int code) {
  return Win32ErrorText(static_cast<DWORD>(code));
}

std::string PermissionAdvice() {
  // Windows gives every user its COM ports; a refusal comes from a policy or a driver that
  // restricts the device to administrators.
  return "run the program as an administrator, or ask one to give this user access to the port";
}

std::string DeviceRuleAdvice() {
  return "ask an administrator to give this user access to the port";
}

std::string JoinGroupCommand(const std::string& group) {
  return "ask an administrator to give this user, or the group '" + group + "', access to the port";
}

}  // namespace vexor
