// The simulator's exit statuses, in one place; the README and the tests use the same numbers.
#pragma once

namespace vexor::sim::exit_status {

inline constexpr int kOk = 0;            // the whole region arrived intact and the record is valid
                                         // (or a requested fault was delivered)
inline constexpr int kSetup = 1;         // bad command line, unreadable image, unfetchable region
inline constexpr int kMismatch = 2;      // a frame differs from the image, or a protocol error
inline constexpr int kTimeout = 3;       // no poll, or no frame, within the timeout
inline constexpr int kHungUp = 4;        // the host closed the port before the end
inline constexpr int kSignalBase = 128;  // stopped by signal S before the end: 128 + S

}  // namespace vexor::sim::exit_status
