#include "RemovedOnStop.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace vexor {
namespace {

// A signal handler may only call async-signal-safe functions: unlink() on a name kept in a
// fixed buffer, then the signal's default action.
char guardedName[PATH_MAX] = {};

void RemoveAndEnd(int signal) {
  if (guardedName[0] != '\0') ::unlink(guardedName);
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered as the handler returns: the program ends as the signal says
}

}  // namespace

RemovedOnStop::RemovedOnStop(const std::string& path) {
  if (path.size() >= sizeof guardedName) return;
  std::memcpy(guardedName, path.c_str(), path.size() + 1);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = &RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    taken_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

RemovedOnStop::~RemovedOnStop() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (taken_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  guardedName[0] = '\0';
}

}  // namespace vexor
