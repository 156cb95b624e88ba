// --watch: the line station. It runs until the operator ends it (Ctrl-C, SIGTERM, SIGHUP; on
// Windows also Ctrl-Break or the console closed) and updates every port that appears, several
// at once: the system's serial ports, or VEXOR_PORTS's (patterns matched anew at every scan),
// those --match/--serial accept. A port that finished is updated again only after it has gone
// and come back. A status line keeps the tally; the end brings a summary, and the worst status
// of the ports' last attempts is the program's.
//
// The station's running part is the line station's core (StationCore.h), the same the station
// windows run on; this is its console: the lines, the tally and the summary, on the main thread.
#pragma once

#include <functional>
#include <string>

#include "DeadlineScheduler.h"
#include "EventQueue.h"
#include "PortFilter.h"
#include "Printer.h"
#include "RecordSink.h"
#include "WorkerSettings.h"

namespace vexor::flash {

struct StationSetup {
  Printer& printer;
  // The main thread's queue: the console's interrupts arrive here as Stop events. The station
  // adds its core's tasks (ports changed, an update ended) and takes them all, in order.
  EventQueue& events;
  // Everything an update of that port needs.
  std::function<WorkerSettings(const std::string& devicePath)> settings;
  // Where the updates run; outlives the station.
  DeadlineScheduler& scheduler;
  station::PortFilter filter;
  // While a record waits to be written, the station takes no new device.
  RecordSink& records;
  // -v: every port's coming and going said too.
  bool verbose = false;
  // The name the program goes by, before its own errors.
  std::string program = "vexor-flash";
};

// Runs the station until it is asked to stop and every update it started has ended. Returns
// the worst status (ExitCodes.h) of each port's last attempt, the ones the stop cut off included
// (then 129, 130 or 143); 0 when it ran none.
int RunStation(StationSetup setup);

}  // namespace vexor::flash
