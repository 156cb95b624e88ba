// Tells its owner when the ports EnumeratePorts() lists may have changed, so that a line
// station scans when something happened instead of all the time: an idle station sleeps.
//
// The system's own notifications where they serve (Linux: inotify on the folders where the
// ports' names come and go, /dev for the system's list; Windows: change notifications on those
// folders, and on the registry's SERIALCOMM key for the system's list); a scan every
// kScanInterval where they do not (wildcards in a pattern's folders, a key or folder that cannot
// be watched). The system calls sit in PosixPortWatcher.cpp and Win32PortWatcher.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexor::serial {

// What to watch for the port list in use.
struct PortWatchPlan {
  std::vector<std::string> folders;  // names coming and going in these are changes
  bool systemList = false;           // the system's own list of ports
  bool scan = false;                 // some changes show only to a scan
};

// The plan for EnumeratePorts()'s source: the folders of VEXOR_PORTS's entries (FolderOfEntry),
// or the system's list when VEXOR_PORTS is not set.
PortWatchPlan PlanPortWatch();
// The plan for a VEXOR_PORTS value.
PortWatchPlan PlanPortWatch(std::string_view list);

class PortWatcher {
 public:
  // How often a scan comes where notifications do not serve: a new port is seen within it.
  static constexpr std::chrono::milliseconds kScanInterval{250};

  // Starts watching at once, on a thread of the watcher's own. onChange is called on that thread
  // after the list may have changed (several changes close together may make one call, and a
  // call may come when nothing changed); it must be quick and must not destroy the watcher.
  // A folder that does not exist yet is watched from the nearest folder that does, and taken
  // over once it appears.
  PortWatcher(PortWatchPlan plan, std::function<void()> onChange);
  // Stops the thread and lets go of everything it watched; onChange is not called after it has
  // returned.
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // The paths whose names were removed or made in the plan's folders since the last call
  // (folder/name), with the events that have come by now read at once: a name removed, or made
  // anew, stands for another device, wherever it leads. Empty where the system tells no names
  // (Windows' change notifications, folders that are only scanned).
  std::vector<std::string> TakeNamesComeAndGone();

  // Empty when the watcher runs; otherwise why it could not start, with the system's reason
  // (then onChange never comes).
  const std::string& Error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace vexor::serial
