/*
 * Records the last stop signal in a flag and keeps both signals blocked outside waits that use the
 * returned mask.
 */
#include "StopSignals.h"

#include <csignal>

namespace vexor::sim {
namespace {

volatile std::sig_atomic_t stopSignal = 0;
sigset_t waitMask;
bool installed = false;

extern "C" void OnStopSignal(int signal) {
  stopSignal = signal;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait must return EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &waitMask);
  // Both are removed explicitly because the inherited mask may already have blocked them, and then
  // no wait would be interrupted.
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  installed = true;
}

int StopSignal() {
  return stopSignal;
}

const sigset_t* WaitSignalMask() {
  return installed ? &waitMask : nullptr;
}

}  // namespace vexor::sim
