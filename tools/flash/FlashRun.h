// The flasher's two jobs: the updates (one worker per port, in parallel) and the port doctor.
#pragma once

#include <cstdio>
#include <string>

#include "FlashOptions.h"

namespace vexor::flash {

// Checks the image, runs one update per port until every one has ended, and returns the exit
// status (ExitCodes.h): the worst of the ports'. The console's interrupts (Console.h) stop every
// update cleanly; they stay swallowed in this process afterwards, which ends soon after.
// redraw: standard output shows a progress line redrawn in place (ConsoleOutput).
// With --watch, the line station instead (WatchStation.h), with the same image check, records
// and console.
// program: the name the program goes by, before each of its own errors.
int RunUpdates(const FlashOptions& options, bool redraw, const std::string& program);

// --list-ports: one line per port with its diagnosis, then a hint for each known port grabber
// that runs. The system's ports come in the order the window lists them (the insertion rule,
// PortDiscovery.h), VEXOR_PORTS's as given; with json, one JSON object a line instead
// (PortListJson.h). Returns 0.
int ListPorts(std::FILE* out, bool json);

// --info: what the image served would be (this program's own, or -i FILE's): the lines of
// vexor-pack --info and the region's SHA-256, or with --json one JSON object (ImageInfoJson.h).
// Returns 0, or 3 (the reason on standard error) when the file carries no image.
int ShowImageInfo(const FlashOptions& options, std::FILE* out, const std::string& program);

}  // namespace vexor::flash
