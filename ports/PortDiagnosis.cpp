// The port doctor's verdict and its words; what it finds out comes from the platform's file
// (PosixPortDiagnosis.cpp, Win32PortDiagnosis.cpp).
#include "PortDiagnosis.h"

#include <algorithm>

#include "AdapterLatency.h"
#include "PortErrors.h"
#include "SystemErrors.h"
#include "Transport.h"

namespace vexor::serial {
namespace {

std::string HolderText(const PortHolder& holder) {
  std::string text = "pid " + std::to_string(holder.pid);
  if (!holder.command.empty()) text += " (" + holder.command + ")";
  return text;
}

// Who holds the port, in place of OpenReason's "another program".
std::string BusyText(const PortDiagnosis& d) {
  const std::string reason = OpenReason(d.errnum);
  if (d.holders.empty()) return reason + " (" + UnknownHoldersRemark() + ")";
  const std::string lead = "busy: held by ";
  const bool onlySelf =
      std::all_of(d.holders.begin(), d.holders.end(), [](const PortHolder& h) { return h.self; });
  if (onlySelf) return lead + "this program (" + HolderText(d.holders.front()) + ")";
  std::string text = lead;
  for (std::size_t i = 0; i < d.holders.size(); ++i) {
    if (i > 0) text += ", ";
    text += HolderText(d.holders[i]);
    if (d.holders[i].self) text += " [this program]";
  }
  return text;
}

// How many of a terminal's processes are named: a shell's jobs all share it, and the first
// (the shell, by pid order) say whose it is.
constexpr std::size_t kNamedControllers = 3;

// Whose terminal the port is: a shell or a login on it would see the update's bytes.
std::string InUseText(const PortDiagnosis& d) {
  std::string text = "in use: the controlling terminal of ";
  const std::size_t named = std::min(d.holders.size(), kNamedControllers);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += ", ";
    text += HolderText(d.holders[i]);
    if (d.holders[i].self) text += " [this program]";
  }
  if (d.holders.size() > named) {
    text += " and " + std::to_string(d.holders.size() - named) + " more";
  }
  return text;
}

// Where the user stands with the device's group, in place of OpenReason's general advice.
std::string PermissionText(const PortDiagnosis& d) {
  if (!d.access) return OpenReason(d.errnum);
  const std::string text = "permission: " + SystemErrorText(d.errnum) + "; ";
  const GroupAccess& a = *d.access;
  const std::string group = "'" + a.group + "'";
  // Joining root's group, or a group the device's mode shuts out, would not help (and the
  // first would hand out far more than a serial port): the device's group and mode must change.
  if (a.administrators || !a.groupMayOpen) {
    return text + "the device's group " + group + " gives no access to it; " + DeviceRuleAdvice();
  }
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
         JoinGroupCommand(a.group) + ")";
}

std::string UsbText(const PortInfo& port) {
  if (port.vendorId.empty() && port.productId.empty() && port.serialNumber.empty()) return {};
  std::vector<std::string> parts;
  if (!port.product.empty()) parts.push_back(port.product);
  if (!port.manufacturer.empty()) parts.push_back(port.manufacturer);
  if (!port.vendorId.empty() || !port.productId.empty()) {
    parts.push_back(port.vendorId + ":" + port.productId);
  }
  if (!port.serialNumber.empty()) parts.push_back("serial " + port.serialNumber);
  std::string text = "  [";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  return text + "]";
}

}  // namespace

PortState StateOfError(int errnum) {
  switch (KindOfError(errnum)) {
    case ErrorKind::None:
      return PortState::Free;
    case ErrorKind::Busy:
      return PortState::Busy;
    case ErrorKind::Permission:
      return PortState::Permission;
    case ErrorKind::Gone:
      return PortState::Gone;
    case ErrorKind::NotASerialPort:
      return PortState::NotASerialPort;
    case ErrorKind::TimedOut:
    case ErrorKind::Cancelled:
    case ErrorKind::Other:
      break;
  }
  return PortState::Other;
}

PortDiagnosis DiagnosePort(const PortInfo& port, const SystemRoots& roots) {
  // The port list's own probe, so "free" means the same in both: the update could start now.
  // It has let go by the time it returns, so it is not among the holders found next.
  PortDiagnosis d = DiagnoseFailure(port, ProbeTransport(port.devicePath), roots);
  // A shell does not lock its terminal: the probe passes, yet the port is someone's.
  if (d.state == PortState::Free) {
    d.holders = FindControllingProcesses(port.devicePath, roots);
    if (!d.holders.empty()) d.state = PortState::InUse;
  }
  return d;
}

PortDiagnosis DiagnoseFailure(const PortInfo& port, int errnum, const SystemRoots& roots) {
  PortDiagnosis d;
  d.port = port;
  d.errnum = errnum;
  d.state = StateOfError(errnum);
  if (d.state == PortState::Busy) d.holders = FindHolders(port.devicePath, roots);
  if (d.state == PortState::Permission) d.access = GroupAccessOf(port.devicePath);
  return d;
}

std::string DescribeState(const PortDiagnosis& d) {
  switch (d.state) {
    case PortState::Free:
      return "free";
    case PortState::Busy:
      return BusyText(d);
    case PortState::InUse:
      return InUseText(d);
    case PortState::Permission:
      return PermissionText(d);
    case PortState::Gone:
    case PortState::NotASerialPort:
    case PortState::Other:
      break;
  }
  return OpenReason(d.errnum);
}

std::string DescribeDiagnosis(const PortDiagnosis& d) {
  std::string text = d.port.devicePath + ": " + DescribeState(d) + UsbText(d.port);
  // Only for a port that can be used now: a held port's timer is its holder's business, and a
  // port that cannot be opened has a more pressing fault.
  if (d.port.latencyTimerMs && d.state == PortState::Free) {
    text += "  " + LatencyText(*d.port.latencyTimerMs, d.port.name);
  }
  return text;
}

}  // namespace vexor::serial
