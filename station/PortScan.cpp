#include "PortScan.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "PortDiscovery.h"
#include "PortIdentity.h"

namespace vexor::station {
namespace {

// How many times a scan is made again when names came or went while it looked: after that, the
// names are taken for the next scan.
constexpr int kScanRounds = 4;

// Where a port's path leads now, links followed; nullopt when it leads nowhere (a link left
// behind by a device that went, an entry naming no file). The system's own ports need no
// file: on Windows a port's path is no file at all.
std::optional<std::string> TargetOf(const serial::PortInfo& port, bool fromSystem) {
  if (std::optional<std::string> target = serial::PortTarget(port.devicePath)) return target;
  if (fromSystem) return port.devicePath;
  return std::nullopt;
}

}  // namespace

PortScan::PortScan(PortFilter filter, std::optional<std::string> list,
                   std::function<std::vector<std::string>()> takeNames)
    : filter_(std::move(filter)), list_(std::move(list)), takeNames_(std::move(takeNames)) {
  // A list names its ports itself; from the system's, only USB serial ports are taken.
  filter_.usbOnly = !list_.has_value();
}

serial::PortWatchPlan PortScan::WatchPlan() const {
  return list_ ? serial::PlanPortWatch(*list_) : serial::PlanPortWatch();
}

StationPorts::Changes PortScan::Scan(StationPorts& ports, const StationPorts::Probe& openable) {
  std::vector<std::string> replaced = std::exchange(replacedLate_, {});
  const std::vector<ScannedPort> present = PresentPortsAfter(replaced);
  return ports.Scan(present, openable, replaced);
}

// The ports there now, seen after every name that came or went meanwhile (added to
// `replaced`): a name that changes while the list is read may or may not be in it, so the
// list is read again.
std::vector<ScannedPort> PortScan::PresentPortsAfter(std::vector<std::string>& replaced) {
  const auto take = [&](std::vector<std::string>& into) {
    for (std::string& path : takeNames_()) into.push_back(std::move(path));
  };
  take(replaced);
  for (int round = 1;; ++round) {
    std::vector<ScannedPort> present = PresentPorts();
    std::vector<std::string> late;
    take(late);
    if (late.empty()) return present;
    if (round == kScanRounds) {
      replacedLate_ = std::move(late);
      return present;
    }
    replaced.insert(replaced.end(), late.begin(), late.end());
  }
}

// The ports there now: listed, leading somewhere, with the USB facts the filter needs. A
// device reached by several names (ttyUSB0 and its /dev/serial/by-id link) is one port, known
// by the first name in the list's order that leads to it.
std::vector<ScannedPort> PortScan::PresentPorts() const {
  const bool fromSystem = !list_;
  std::vector<serial::PortInfo> system;
  // A listed entry may be a link to a USB port (/dev/serial/by-id/...): its facts are the
  // system's.
  if (!fromSystem && !filter_.Empty()) system = serial::EnumerateSystemPorts();
  std::vector<ScannedPort> present;
  std::set<std::string> targets;
  for (serial::PortInfo& port :
       fromSystem ? serial::EnumerateSystemPorts() : serial::PortsFromList(*list_)) {
    if (!filter_.Considers(port)) continue;
    const std::optional<std::string> target = TargetOf(port, fromSystem);
    if (!target || !targets.insert(*target).second) continue;
    if (!system.empty()) port = serial::LookUpPort(port.devicePath, system);
    const bool accepted = filter_.Accepts(port);
    std::string identity = serial::DeviceIdentity(port);
    present.push_back({std::move(port), *target, std::move(identity), accepted});
  }
  return present;
}

std::optional<std::string> StationPortList(const std::vector<std::string>& own) {
  if (const char* list = std::getenv("VEXOR_PORTS")) return std::string(list);
  if (own.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& entry : own) {
    joined += (joined.empty() ? "" : std::string(1, serial::kPortListSeparator)) + entry;
  }
  return joined;
}

}  // namespace vexor::station
