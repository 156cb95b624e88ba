#include "WakeableRead.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace vexor::serial {
namespace {

constexpr int kWakeSignal = SIGURG;

void IgnoreWakeSignal(int) {}

void InstallHandler() {
  struct sigaction action {};
  action.sa_handler = IgnoreWakeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the read must end with EINTR
  ::sigaction(kWakeSignal, &action, nullptr);
}

// A program may block every signal before it starts its threads (the flasher takes Ctrl-C
// through a signalfd): the reader lets the wake-up through on its own thread, once.
void LetWakeSignalThrough() {
  thread_local bool done = false;
  if (done) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kWakeSignal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  done = true;
}

}  // namespace

WakeableRead::WakeableRead() {
  static std::once_flag installed;
  std::call_once(installed, InstallHandler);
}

WakeableRead::Result WakeableRead::Read(int fd, std::span<std::uint8_t> buffer) {
  LetWakeSignalThrough();
  reader_.store(::pthread_self());
  for (;;) {
    // reading_ before the look at pending_, and Wake() the other way round: either the reader
    // sees the wake-up here, or Wake() sees it reading and signals until it is out.
    reading_.store(true);
    if (pending_.exchange(false)) {
      reading_.store(false);
      return {true, 0, 0};
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    const int error = got < 0 ? errno : 0;
    reading_.store(false);
    if (got < 0 && error == EINTR) continue;  // the wake-up, or a signal of someone else's
    return {false, got, error};
  }
}

void WakeableRead::Wake() {
  pending_.store(true);
  // The reader's thread is not joined before this returns (the receiver's Stop joins after its
  // wake-up), so its id stays valid for pthread_kill.
  while (reading_.load()) {
    ::pthread_kill(reader_.load(), kWakeSignal);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace vexor::serial
