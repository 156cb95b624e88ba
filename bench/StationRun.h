// Many devices in the station window: vexor-station (Qt's offscreen platform) on a station file
// of one slot per device, no bindings, its ports a folder of links; the simulated devices
// plugged in together once the window is up, and the window closed once every update has its
// record, as an operator would close it.
#pragma once

#include <string>

#include "ManyDevices.h"

namespace vexor::bench {

struct StationPlan {
  FleetPlan fleet;
  std::string stationProgram;  // vexor-station
};

// One run: the window started, the simulators' terminals linked into its port folder at once,
// the window closed (SIGTERM) once the records file holds a record for every device. The host's
// CPU is the window's from its start to its end, and apart from the devices' arrival to the
// last record.
ManyDevicesRun RunStation(const StationPlan& plan);

}  // namespace vexor::bench
