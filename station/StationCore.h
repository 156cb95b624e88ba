// A line station's running part, written once for vexor-flash --watch and the station windows:
// watching the ports (the watcher, the scans, a timed look at ports that cannot be opened yet),
// holding back new devices while records cannot be written, starting an update on each device
// the host takes, reaping each update as it ends, and stopping them all and waiting for them at
// the end. What a host makes of it (console lines and a tally, or slots and tiles) is the host's.
//
// Threads: the core has none and no lock. Every call to it, and every call it makes to its host,
// happens on the host's thread (the console's main loop, the window's UI thread). The watcher's
// thread and the updates' threads reach it only through StationHost::PostTask, which runs the
// task later on that thread: a port's change or an update's end is then an event among the
// host's others (a Ctrl-C, a click), taken one at a time, in order. Why: each host has such a
// thread already, and what the core keeps (the ports, the updates, the pause) is what its host
// shows; on one thread both read it without a lock, and a stop and an update's end can never
// cross. A task a core posted runs only while that core is there.
//
// An update is whatever the host starts on a port (the flasher's PortWorker, a test's fake): the
// core needs only to stop it and to hear its end, so this library stays below the flasher's.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "PortFilter.h"
#include "PortScan.h"
#include "PortWatcher.h"
#include "StationPorts.h"

namespace vexor::station {

// How an update ended.
struct UpdateEnd {
  bool passed = false;
  std::string result;        // in the words of the flasher's outcome line ("updated in 3.2 s")
  int status = 0;            // the flasher's exit status (its ExitCodes.h); 0 when passed
  std::string failure = {};  // why it failed in a few words ("device error 11"), for a summary
};
// Any thread, once, last: the update has ended (its record written).
using UpdateEnded = std::function<void(const UpdateEnd& end)>;

class PortUpdate {
 public:
  virtual ~PortUpdate() = default;  // the update has ended, or is stopped and waited for
  // Any thread: ends the update soon with `status` (why it was stopped; none: the update's own
  // word for an interruption, as when the program using the core goes); its end still comes.
  virtual void Stop(std::optional<int> status) = 0;
};

class StationHost {
 public:
  using Task = std::function<void()>;
  virtual ~StationHost() = default;

  // Any thread: `task` runs later on the host's thread.
  virtual void PostTask(Task task) = 0;
  // A device to update on `port`: the update started on it, calling `ended` at its end; or none,
  // and the port is left alone until it goes and comes back.
  virtual std::unique_ptr<PortUpdate> Start(const serial::PortInfo& port, UpdateEnded ended) = 0;

  // What the core saw, for a host that tells it. A new port the filter refuses; a new port that
  // cannot be opened yet (it is tried again, Retry); a port gone while no update runs on it.
  virtual void Refused(const serial::PortInfo& /*port*/) {}
  virtual void Waiting(const serial::PortInfo& /*port*/) {}
  virtual void Gone(const std::string& /*path*/) {}
  // An update has ended and is reaped (after Gone, when its port went while it ran).
  virtual void Ended(const std::string& /*path*/, const UpdateEnd& /*end*/) {}
  // Records cannot be written: no new device is taken until they can.
  virtual void Paused() {}
  // After a scan, a retry or an update's end: the tally may have moved.
  virtual void Changed() {}
  // After Stop: every update has ended.
  virtual void Stopped() {}
};

class StationCore {
 public:
  using Duration = std::chrono::milliseconds;

  // `recordsWritable` tries the records held back again and says whether they can be written
  // now; while they cannot, no new device is taken (a line that goes on updating units nobody
  // can account for is worse than a line that waits). Updates already running go on. The host
  // must outlive the core.
  StationCore(StationHost& host, std::function<bool()> recordsWritable);
  ~StationCore();  // stops the watcher and every update, and waits for them
  StationCore(const StationCore&) = delete;
  StationCore& operator=(const StationCore&) = delete;

  // Starts watching `list`'s ports (as VEXOR_PORTS has them; none: the system's USB serial
  // ports) for those `filter` takes. Returns "" or why the ports cannot be watched. Scan() then
  // takes in the ports there already.
  std::string Watch(PortFilter filter, std::optional<std::string> list);
  // Looks at the ports now: new ones are started, gone ones told.
  void Scan();
  // The timer's look (see RetryIn): the ports that could not be opened yet, or, while records
  // were held, whether they can be written now and then every port.
  void Retry();
  // How long until Retry is worth calling: a host without a ticker of its own waits for its next
  // event at most this long. None: only an event changes anything.
  std::optional<Duration> RetryIn() const;

  // A device the host was told of some other way (a window's tests): started as a scan would.
  // False when it was not (stopping, records held, already updating, the host took none).
  bool Offer(const serial::PortInfo& port);

  // Stops watching and stops every update with `status`; Stopped() once all have ended (at once
  // when none runs). A second call asks them again, with the first call's status.
  void Stop(int status);
  bool Stopping() const { return stopping_.has_value(); }
  bool Working() const { return !updates_.empty(); }
  const StationTally& Tally() const { return ports_.Tally(); }

 private:
  void StartOrLeave(const serial::PortInfo& port);
  bool StartUpdate(const serial::PortInfo& port);
  void OnEnded(const std::string& path, const UpdateEnd& end);
  bool RecordsWritable();
  void CheckStopped();
  // `task` on the host's thread, while this core is there.
  void Post(std::function<void()> task);

  StationHost& host_;
  std::function<bool()> recordsWritable_;
  std::optional<PortScan> scan_;
  StationPorts ports_;
  std::map<std::string, std::unique_ptr<PortUpdate>> updates_;  // running, by port path
  std::optional<int> stopping_;
  bool stopped_ = false;  // Stopped() said
  bool paused_ = false;   // records wait to be written: no new device is taken
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<serial::PortWatcher> watcher_;  // last: its thread stops first
};

}  // namespace vexor::station
