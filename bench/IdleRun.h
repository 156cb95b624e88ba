// CPU used by a receiver with nothing to read: the port open on a pseudo-terminal whose other
// side stays open and silent, the receiver posting to an event loop that never hears from it.
#pragma once

#include <chrono>

#include "BenchHost.h"

namespace vexor::bench {

struct IdleFigure {
  std::chrono::nanoseconds cpu{0};
  std::chrono::nanoseconds wall{0};
  double Percent() const {
    return wall.count() > 0
               ? 100.0 * static_cast<double>(cpu.count()) / static_cast<double>(wall.count())
               : 0;
  }
};

// Measures in this process, whose CPU clock must count nothing else meanwhile: the driver runs
// it in a child process of its own. Throws std::runtime_error when the terminal or port fails.
IdleFigure MeasureIdleHere(ReceiverKind kind, std::chrono::milliseconds span);

}  // namespace vexor::bench
