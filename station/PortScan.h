// What a line station sees at each look: the ports there now, each with where its path leads,
// the identity of the device there and whether the station's filter takes it, and the names
// that came or went since the last look. Shared by vexor-flash --watch and the station window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PortFilter.h"
#include "PortWatcher.h"
#include "StationPorts.h"

namespace vexor::station {

class PortScan {
 public:
  // list: the ports to watch, as VEXOR_PORTS has them (paths and patterns); none: the system's
  // own USB serial ports. takeNames: the watcher's names come and gone since the last call
  // (PortWatcher::TakeNamesComeAndGone).
  PortScan(PortFilter filter, std::optional<std::string> list,
           std::function<std::vector<std::string>()> takeNames);

  // What a watcher of this scan's ports watches.
  serial::PortWatchPlan WatchPlan() const;

  // Looks now and tells `ports` what it saw; `openable` as StationPorts::Scan has it.
  StationPorts::Changes Scan(StationPorts& ports, const StationPorts::Probe& openable);

  const PortFilter& Filter() const { return filter_; }
  const std::optional<std::string>& List() const { return list_; }

 private:
  std::vector<ScannedPort> PresentPortsAfter(std::vector<std::string>& replaced);
  std::vector<ScannedPort> PresentPorts() const;

  PortFilter filter_;
  std::optional<std::string> list_;
  std::function<std::vector<std::string>()> takeNames_;
  std::vector<std::string> replacedLate_;  // names that came or went as the last scan ended
};

// The port list a station watches: VEXOR_PORTS when it is set (tests, pseudo-terminals), else
// `own` (the station's own list) when given, else none (the system's).
std::optional<std::string> StationPortList(const std::vector<std::string>& own);

}  // namespace vexor::station
