/*
 * Keeps one entry per port path and moves it between states as scans and update ends come in. Scan
 * first drops or marks the entries whose port went, then takes the present ports as new, waiting
 * or already known; the order matters, since a replaced port counts as new only once its old entry
 * is gone. Each port returned in `start` or by RetryWaiting is counted in progress until the
 * caller reports its end through Finished.
 */
#include "StationPorts.h"

#include <algorithm>

namespace vexor::station {

StationPorts::Changes StationPorts::Scan(const std::vector<ScannedPort>& present,
                                         const Probe& openable,
                                         const std::vector<std::string>& replaced) {
  auto isReplaced = [&](const std::string& path) {
    return std::find(replaced.begin(), replaced.end(), path) != replaced.end();
  };
  // Still there: the same name, leading to the same device, never removed meanwhile.
  auto stillThere = [&](const std::string& path, const Entry& entry) {
    if (isReplaced(path) || isReplaced(entry.target)) return false;
    return std::any_of(present.begin(), present.end(), [&](const ScannedPort& port) {
      return port.info.devicePath == path && port.target == entry.target &&
             port.identity == entry.identity;
    });
  };
  Changes changes;
  for (auto it = ports_.begin(); it != ports_.end();) {
    Entry& entry = it->second;
    if (stillThere(it->first, entry)) {
      ++it;
    } else if (entry.state == State::Updating) {
      // The entry stays so that Finished can still settle the tally. The mark is not cleared if
      // the port comes back, so the old update's end cannot pass for the new device's.
      entry.goneSince = true;  // its update is ending, or will end, on the lost port
      ++it;
    } else {
      changes.gone.push_back(it->first);
      it = ports_.erase(it);
    }
  }
  for (const ScannedPort& port : present) {
    const auto known = ports_.find(port.info.devicePath);
    // An update still running on a port that went and came back is waited for: the port is
    // taken anew once it has ended.
    if (known != ports_.end() && known->second.state != State::Waiting) continue;
    // Taken before operator[] below creates the entry. A port that keeps waiting is reported once,
    // not at each scan.
    const bool isNew = known == ports_.end();
    Entry& entry = ports_[port.info.devicePath];
    entry.target = port.target;
    entry.identity = port.identity;
    entry.info = port.info;
    if (!port.accepted) {
      // Remembered though nothing runs on it, so that later scans pass over it instead of
      // reporting it again.
      entry.state = State::Refused;
      changes.refused.push_back(port.info);
    } else if (openable(port.info)) {
      entry.state = State::Updating;
      ++tally_.inProgress;
      changes.start.push_back(port.info);
    } else {
      entry.state = State::Waiting;
      if (isNew) changes.waiting.push_back(port.info);
    }
  }
  return changes;
}

std::vector<serial::PortInfo> StationPorts::RetryWaiting(const Probe& openable) {
  std::vector<serial::PortInfo> started;
  for (auto& [path, entry] : ports_) {
    if (entry.state != State::Waiting || !openable(entry.info)) continue;
    entry.state = State::Updating;
    ++tally_.inProgress;
    started.push_back(entry.info);
  }
  return started;
}

bool StationPorts::Finished(const std::string& path, bool updated) {
  const auto it = ports_.find(path);
  // An unknown path or a second report for the same update changes nothing, which keeps inProgress
  // from being lowered twice.
  if (it == ports_.end() || it->second.state != State::Updating) return false;
  --tally_.inProgress;
  ++(updated ? tally_.updated : tally_.failed);
  if (it->second.goneSince) {
    ports_.erase(it);
    return true;
  }
  // A Done entry stays in the map and so holds back a new start until a scan finds the port gone.
  it->second.state = State::Done;
  return false;
}

bool StationPorts::AnyWaiting() const {
  return std::any_of(ports_.begin(), ports_.end(),
                     [](const auto& port) { return port.second.state == State::Waiting; });
}

}  // namespace vexor::station
