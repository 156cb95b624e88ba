/*
 * Passes a busy flag between threads: whoever sets it runs its own work and the queue, then clears
 * it.
 */
#include "WorkerStrand.h"

namespace vexor::flash {

void WorkerStrand::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (busy_) return;  // the running thread takes it up before it lets go
    busy_ = true;
  }
  DrainAndRelease();
}

void WorkerStrand::Take() {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [this] { return !busy_; });
  busy_ = true;
}

void WorkerStrand::DrainAndRelease() {
  std::unique_lock lock(mutex_);
  while (!tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  // Cleared under the lock that saw the queue empty, so a racing Post is either drained here or
  // runs its own task.
  busy_ = false;
  lock.unlock();
  free_.notify_one();
}

}  // namespace vexor::flash
