// From the command line and the image file to everything a session needs.
#pragma once

#include "DeviceSession.h"
#include "SimOptions.h"

namespace vexor::sim {

// Reads the image's region and description, plans the requests and sets up the fault. Throws
// std::runtime_error with the reason, naming the file (and the system's reason where there is
// one), when the image cannot be read, the region cannot be pulled with the block size, or a
// fault names a block the plan does not reach.
SessionConfig PrepareSession(const SimOptions& options);

}  // namespace vexor::sim
