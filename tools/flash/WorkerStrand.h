// One port's work, one piece at a time and in order, on whichever thread brings it.
//
// A block request used to wake two threads: the receiver, which assembled the line, and then
// the worker, which handled it. With many devices those wake-ups were most of the flasher's
// CPU, and at the smallest blocks most of the host's turnaround. The strand lets the receiver
// handle its own line at once when nothing else is running for the port; the process's one
// DeadlineScheduler thread brings what no line brings (the timers, the operator's wishes, the
// port's open and close) and takes its turn like any other.
//
// A task posted while another runs (from another thread, or from inside that task, as a loss
// seen by a write is) is queued and run by the running thread before it lets go. So every
// task posted from one thread runs in the order posted, no two ever run at once, and each sees
// all that the ones before it did.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>

namespace vexor::flash {

class WorkerStrand {
 public:
  using Task = std::function<void()>;

  // Any thread: runs task here and now when the strand is free, else queues it behind the
  // running one.
  void Post(Task task);

  // Any thread but one running a task of this strand: waits for the strand, runs work here, then
  // whatever was posted meanwhile; returns work's result.
  template <typename Work>
  std::invoke_result_t<Work> Run(Work&& work) {
    Take();
    struct Release {
      WorkerStrand& strand;
      ~Release() { strand.DrainAndRelease(); }
    } release{*this};
    return std::forward<Work>(work)();
  }

 private:
  void Take();
  void DrainAndRelease();

  std::mutex mutex_;
  std::condition_variable free_;
  std::deque<Task> tasks_;
  bool busy_ = false;
};

}  // namespace vexor::flash
