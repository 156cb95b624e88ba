#include "DeadlineScheduler.h"

#include <algorithm>
#include <utility>

namespace vexor::flash {

DeadlineScheduler::~DeadlineScheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

DeadlineScheduler::Id DeadlineScheduler::Add(Turn turn) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    clients_.emplace(id, Client{std::move(turn), Clock::now()});
    StartThread();
  }
  changed_.notify_all();
  return id;
}

void DeadlineScheduler::WakeBy(Id id, Clock::time_point by) {
  {
    std::lock_guard lock(mutex_);
    const auto client = clients_.find(id);
    if (client == clients_.end() || client->second.due <= by) return;
    client->second.due = by;
  }
  changed_.notify_all();
}

void DeadlineScheduler::RunSlow(SlowStep step) {
  {
    std::lock_guard lock(mutex_);
    slowSteps_.push_back(std::move(step));
    StartThread();
  }
  changed_.notify_all();
}

// With the lock held.
void DeadlineScheduler::StartThread() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
}

DeadlineScheduler::Clients::iterator DeadlineScheduler::Earliest() {
  return std::min_element(clients_.begin(), clients_.end(),
                          [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
}

// Due turns first, earliest first, then one slow step, then the clock again: a turn that fell
// due during a slow step runs before the next one.
void DeadlineScheduler::Loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto earliest = Earliest();
    const Clock::time_point now = Clock::now();
    if (earliest != clients_.end() && earliest->second.due <= now) {
      // The entry stays put while its turn runs: only this thread erases entries.
      earliest->second.due = Clock::time_point::max();  // a wake during the turn lowers it
      lock.unlock();
      const std::optional<Clock::time_point> next = earliest->second.turn(now);
      lock.lock();
      if (next) {
        earliest->second.due = std::min(earliest->second.due, *next);
      } else {
        clients_.erase(earliest);
      }
    } else if (!slowSteps_.empty()) {
      SlowStep step = std::move(slowSteps_.front());
      slowSteps_.pop_front();
      lock.unlock();
      step();
      step = nullptr;  // what it holds goes outside the lock too
      lock.lock();
    } else if (earliest == clients_.end()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, earliest->second.due);
    }
  }
}

}  // namespace vexor::flash
