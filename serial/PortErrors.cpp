// Port error texts.
#include "PortErrors.h"

#include <cerrno>
#include <cstring>

namespace vexor::serial {
namespace {

std::string SystemText(int errnum) {
  return std::strerror(errnum);
}

std::string OpenReason(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM:
      return SystemText(errnum) +
             " (add the user to the 'dialout' group: sudo usermod -aG dialout $USER, then log in "
             "again)";
    case EWOULDBLOCK:  // the lock is taken
    case EBUSY:        // the kernel's exclusive mode, set by another program
      return "port is busy (held by another program)";
    case ENOTTY:
      return "not a serial port (" + SystemText(errnum) + ")";
    default:
      return SystemText(errnum);
  }
}

std::string LossReason(int errnum) {
  switch (errnum) {
    case 0:
      return "device hung up";
    case ETIMEDOUT:  // a write made no progress for the whole stall timeout
      return "the device took no data (" + SystemText(errnum) + ")";
    default:
      return SystemText(errnum);
  }
}

}  // namespace

PortError OpenFailure(const std::string& devicePath, int errnum) {
  return {errnum, "cannot open " + devicePath + ": " + OpenReason(errnum)};
}

PortError LossOf(const std::string& devicePath, int errnum) {
  return {errnum, "port " + devicePath + " lost: " + LossReason(errnum)};
}

}  // namespace vexor::serial
