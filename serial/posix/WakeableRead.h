// A blocking read() on one thread that another thread can end at once.
//
// The receiver sleeps in read() itself, as a plain reader would: a wait in poll() beside a
// wake-up descriptor costs a second system call and a second wait queue for every line the
// device sends. A stop then reaches the read with a signal (SIGURG, whose default is to be
// ignored, so a stray one from elsewhere does nothing), sent only to the reading thread and
// only while it is inside the read. The process's handler for it does nothing and asks for no
// restart, so the read returns EINTR.
//
// A signal that lands between the reader's last look at the wake-up and its entry into read()
// would be lost; Wake() therefore goes on signalling until the reader is out of read().
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace vexor::serial {

class WakeableRead {
 public:
  struct Result {
    bool woken = false;  // Wake() was called; nothing was read
    ssize_t got = 0;     // else read()'s result: bytes, 0 at a hang-up, -1 with `error`
    int error = 0;
  };

  // Installs the process's handler for the wake-up signal (once per process).
  WakeableRead();

  // The reading thread: reads fd (a blocking descriptor) into buffer, or returns woken when a
  // wake-up is pending or comes while it waits. Wake-ups do not pile up: any number before a
  // read end that one read only.
  Result Read(int fd, std::span<std::uint8_t> buffer);

  // Any thread (the reader's own included): the current or next Read returns woken. Returns
  // once the reader is out of read().
  void Wake();

 private:
  std::atomic<bool> pending_{false};
  std::atomic<bool> reading_{false};  // the reader is inside Read, from its look at pending_ on
  std::atomic<pthread_t> reader_{};
};

}  // namespace vexor::serial
