// The flasher's two jobs: the updates (one worker per port, in parallel) and the port doctor.
#pragma once

#include <cstdio>

#include "FlashOptions.h"

namespace vexor::flash {

// Checks the image, runs one update per port until every one has ended, and returns the exit
// status (ExitCodes.h): the worst of the ports'. SIGINT and SIGTERM stop every update cleanly
// (they stay blocked in this process afterwards, which ends soon after).
int RunUpdates(const FlashOptions& options);

// --list-ports: one line per port of the system list (or VEXOR_PORTS) with its diagnosis, then
// a hint for each known port grabber that runs. Returns 0.
int ListPorts(std::FILE* out);

}  // namespace vexor::flash
