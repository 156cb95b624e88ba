// One thread for the deadlines and the slow steps of every port's update in the process.
//
// A thread per port would spend most of its life asleep until its next deadline (a poll, a
// silence limit) or an operator's wish, and sixteen ports would cost sixteen threads to start
// and join. Here each update is a client with a turn: the thread sleeps until the earliest client's
// deadline or until a client is woken, runs the due clients' turns one at a time, earliest deadline
// first, and each turn says when the client next wants one. The device's lines never come here:
// each port's receiver handles them on the port's own strand.
//
// The slow steps (a port's open, which some drivers take long over for a bad port, and its close,
// which waits for the receiver to end) run on this thread too, one at a time, and only when no
// turn is due: so a turn waits for one of them at most, however many ports come or go at once,
// and no thread is started for them.
//
// Thread-safe: any thread adds, wakes and queues slow steps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vexor::flash {

class DeadlineScheduler {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;
  // On the scheduler's thread, when the client's deadline has come or it was woken: does what is
  // due and returns its next deadline, or nothing once it is done: it is then forgotten, and a
  // wake for it does nothing.
  using Turn = std::function<std::optional<Clock::time_point>(Clock::time_point now)>;
  using SlowStep = std::function<void()>;

  DeadlineScheduler() = default;
  // Ends the thread after the turn or step it is running: clients still there get no more turns
  // and slow steps still queued do not run. Every client's owner is gone first.
  ~DeadlineScheduler();
  DeadlineScheduler(const DeadlineScheduler&) = delete;
  DeadlineScheduler& operator=(const DeadlineScheduler&) = delete;

  // A new client; its first turn is due at once. The thread starts with the first client or step.
  Id Add(Turn turn);
  // A turn for the client no later than `by`; nothing when it is gone.
  void WakeBy(Id id, Clock::time_point by);
  void Wake(Id id) { WakeBy(id, Clock::now()); }
  // `step` runs on the scheduler's thread after the slow steps queued before it, once no turn is
  // due.
  void RunSlow(SlowStep step);

 private:
  struct Client {
    Turn turn;
    Clock::time_point due;
  };
  using Clients = std::map<Id, Client>;

  void StartThread();
  void Loop();
  Clients::iterator Earliest();

  std::mutex mutex_;
  std::condition_variable changed_;  // a client or step came or woke; stopping_
  Clients clients_;
  std::deque<SlowStep> slowSteps_;
  Id nextId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vexor::flash
