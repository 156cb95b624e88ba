// A file removed when a stop signal (SIGINT, SIGTERM, SIGHUP) ends the program while this guard
// lives: a temporary file that was to take another's place must not stay behind, full-size,
// when the program is stopped before the move.
#pragma once

#include <signal.h>

#include <array>
#include <string>

namespace vexor {

class RemovedOnStop {
 public:
  static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

  // Only a signal that would end the program anyway is taken over: a program's own handler, or
  // a signal it ignores, stays as it is. One guard at a time (the name is kept for the handler
  // in one fixed buffer); a name too long for it is not guarded.
  explicit RemovedOnStop(const std::string& path);
  ~RemovedOnStop();  // the signals' earlier actions back; the file is left alone
  RemovedOnStop(const RemovedOnStop&) = delete;
  RemovedOnStop& operator=(const RemovedOnStop&) = delete;

 private:
  std::array<struct sigaction, kSignals.size()> previous_{};
  std::array<bool, kSignals.size()> taken_{};
};

}  // namespace vexor
