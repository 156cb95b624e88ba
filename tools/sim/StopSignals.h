// SIGINT and SIGTERM end the simulator cleanly (its symlink removed, its final line printed)
// instead of killing it. The handlers only set a flag; both signals stay blocked except inside
// the waits (ppoll with WaitSignalMask()), so a signal cannot slip in between looking at the
// flag and starting to wait.
#pragma once

#include <signal.h>

namespace vexor::sim {

// Installs the handlers and blocks both signals. Call once, before any wait.
void InstallStopSignals();

// The signal that asked for the stop, or 0.
int StopSignal();

// The mask to wait with: the one from before InstallStopSignals, or nullptr (wait with the
// current mask) when it was never called.
const sigset_t* WaitSignalMask();

}  // namespace vexor::sim
