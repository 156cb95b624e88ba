// A line station's bookkeeping: which ports are there, which are being updated, which are done
// and wait to be unplugged, and the tally. No threads and no system calls: the station feeds it
// each scan and each update's end, and starts what it is told to.
//
// A port is known by its path, by what the path leads to (links followed) and by the identity of
// the device there (PortIdentity.h): a link pointed at another device, or another device on the
// same name, between two scans is a port that went and came back; so is any port whose name was
// removed or made since the last scan, wherever it leads now. A port that finished is
// updated again only once it has gone and come back; one that goes while its update runs is
// forgotten when that update ends, so that its coming back is a new arrival. A new port that
// cannot be opened yet (the device manager has not given it its group, or another program holds
// it) waits, and is looked at again at each scan until it can be or it goes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PortDiscovery.h"

namespace vexor::station {

struct ScannedPort {
  serial::PortInfo info;
  std::string target;    // where the path leads now
  std::string identity;  // the device there (DeviceIdentity)
  bool accepted = true;  // passes the station's filter
};

struct StationTally {
  int updated = 0;     // updates that ended well
  int failed = 0;      // updates that ended otherwise
  int inProgress = 0;  // updates running
};

class StationPorts {
 public:
  struct Changes {
    std::vector<serial::PortInfo> start;    // to update now
    std::vector<serial::PortInfo> refused;  // new, and left alone by the filter
    std::vector<serial::PortInfo> waiting;  // new, and not to be opened yet
    std::vector<std::string> gone;          // paths of ports gone since, no update running
  };
  using Probe = std::function<bool(const serial::PortInfo& port)>;

  // The ports there now, in the scan's order; says which are new. `openable` is asked only about
  // ports the filter accepts that are new or waiting. `replaced` are paths whose names were
  // removed or made since the last scan: a port known by one of them (or leading to one) went,
  // and one there now is new.
  Changes Scan(const std::vector<ScannedPort>& present, const Probe& openable,
               const std::vector<std::string>& replaced = {});

  // The waiting ports alone, probed again (a timer's retry: nothing else has changed that the
  // station was told of); those that can be opened now are started and returned.
  std::vector<serial::PortInfo> RetryWaiting(const Probe& openable);

  // The update on `path` ended, well or not. True when the port went while it ran: it is
  // forgotten now, and the station says it is gone (no scan will).
  bool Finished(const std::string& path, bool updated);

  const StationTally& Tally() const { return tally_; }

  // Whether a port waits until it can be opened: nothing tells when it can, so it is looked at
  // again now and then.
  bool AnyWaiting() const;

 private:
  enum class State { Updating, Done, Refused, Waiting };
  struct Entry {
    State state = State::Updating;
    std::string target;
    std::string identity;
    serial::PortInfo info;   // as the last scan found it
    bool goneSince = false;  // Updating: the port went (or was re-pointed) meanwhile
  };

  std::map<std::string, Entry> ports_;  // by path
  StationTally tally_;
};

}  // namespace vexor::station
