// The simulator's end of the line: a pseudo-terminal whose slave side the host opens as its
// serial port.
#pragma once

#include <string>

#include "UniqueFd.h"

namespace vexor::sim {

struct PseudoTerminal {
  UniqueFd master;        // non-blocking, close-on-exec, raw
  std::string slavePath;  // e.g. /dev/pts/5
};

// Opens a pseudo-terminal with both sides raw (no echo, no line editing, no CR/LF mapping), so
// the host sees the bytes unchanged even before it sets up the port itself. The simulator's
// own slave descriptor is closed again, so that the host's close shows as a hang-up on the
// master; until the host opens the slave, the master reports a hang-up too, which the waits
// must ignore. Throws std::runtime_error naming the failed call and the system's reason.
PseudoTerminal OpenPseudoTerminal();

// A symlink to the slave side under a fixed name, removed again on destruction if it still
// points where it was made to point (so a link another simulator made since is left alone).
class SymlinkGuard {
 public:
  // An existing symlink at `link` (left over from a run that was killed) is replaced; any other
  // file there is refused. Throws std::runtime_error naming the path and the system's reason.
  SymlinkGuard(std::string link, std::string target);
  ~SymlinkGuard();
  SymlinkGuard(const SymlinkGuard&) = delete;
  SymlinkGuard& operator=(const SymlinkGuard&) = delete;

 private:
  std::string link_;
  std::string target_;
};

}  // namespace vexor::sim
