// Port error texts.
#include "PortErrors.h"

#include "SystemErrors.h"

namespace vexor::serial {

// Code 0 is tested first because it stands for a loss without a system error, for which
// SystemErrorText would have no useful words.
std::string LossReason(int code) {
  if (code == 0) return "device hung up";
  if (KindOfError(code) == ErrorKind::TimedOut) {
    return "the device took no data (" + SystemErrorText(code) + ")";
  }
  return SystemErrorText(code);
}

// Only the kind picks the wording, so different codes of one kind share their lead word; Busy
// alone leaves out the system's text.
std::string OpenReason(int code) {
  switch (KindOfError(code)) {
    case ErrorKind::Busy:
      // The system's text for a taken lock ("Resource temporarily unavailable") would mislead.
      return "busy: held by another program";
    case ErrorKind::Permission:
      return "permission: " + SystemErrorText(code) + " (" + PermissionAdvice() + ")";
    case ErrorKind::Gone:
      return "gone: " + SystemErrorText(code) + " (no such device: unplugged, or a wrong name)";
    case ErrorKind::NotASerialPort:
      return "not a serial port (" + SystemErrorText(code) + ")";
    default:
      return SystemErrorText(code);
  }
}

// Keeps the raw code beside the text, so a caller can still act on the number.
PortError OpenFailure(const std::string& devicePath, int code) {
  return {code, "cannot open " + devicePath + ": " + OpenReason(code)};
}

PortError LossOf(const std::string& devicePath, int code) {
  return {code, "port " + devicePath + " lost: " + LossReason(code)};
}

}  // namespace vexor::serial
