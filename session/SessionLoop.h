// The owner's thread, as an update session needs it: a way to run work there, and one
// repeating timer on it. The window gives its event loop and its Timer1, the benchmarks and the
// tests a ThreadLoop. The flasher gives a strand instead of one thread (tools/flash/
// WorkerStrand): its work runs one piece at a time, in the order posted, on whichever thread
// brings it, so a receiver handles its own line at once; "the owner's thread" below is then
// whichever thread is running the strand, never two at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace vexor {

class SessionLoop {
 public:
  using Task = std::function<void()>;
  virtual ~SessionLoop() = default;

  // Any thread: runs task on the owner's thread, after every task posted before it.
  virtual void Post(Task task) = 0;

  // The receiver's thread: runs deliver (which hands one device line to the session) on the
  // owner's thread, like Post. A loop whose queue can fill may make the receiver wait here for
  // room rather than lose a line, the port's own buffer holding what arrives meanwhile, but
  // only while receiving holds: the session clears it before it stops the receiver and waits
  // for it.
  virtual void PostLine(Task deliver, const std::atomic<bool>& receiving) {
    static_cast<void>(receiving);
    Post(std::move(deliver));
  }

  // Owner's thread: calls tick on the owner's thread every interval, the first one interval
  // from now, until StopTimer; replaces a running timer. The ticks keep their interval
  // closely (no coarse timer slack) and a late tick brings no burst of ticks to catch up.
  virtual void StartTimer(std::chrono::milliseconds interval, Task tick) = 0;
  // Owner's thread: no tick after this returns.
  virtual void StopTimer() = 0;
};

}  // namespace vexor
