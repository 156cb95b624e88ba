// What the port doctor finds out on Windows: only what the probe says. Windows names no holder
// of a port and has no device groups, and no known program grabs new ports the way some Linux
// services do.
#include "PortDiagnosis.h"

namespace vexor::serial {

std::vector<PortHolder> FindHolders(const std::string&, const SystemRoots&) {
  return {};
}

std::vector<PortHolder> FindControllingProcesses(const std::string&, const SystemRoots&) {
  return {};
}

std::optional<GroupAccess> GroupAccessOf(const std::string&) {
  return std::nullopt;
}

std::optional<GroupAccess> GroupAccessOf(const std::string&, const std::vector<unsigned>&,
                                         const std::string&) {
  return std::nullopt;
}

std::vector<std::string> RunningPortGrabbers(const SystemRoots&) {
  return {};
}

std::string GrabberHint(const std::string& grabber) {
  return "hint: " + grabber + " is running and may hold serial ports";
}

std::string UnknownHoldersRemark() {
  return "Windows does not say which: close terminal programs, or stop the service that uses "
         "the port";
}

}  // namespace vexor::serial
