// The one thread that carries every port's deadlines, wishes and slow steps: turns in deadline
// order, a wake or an earlier newcomer heard at once however far the next deadline, a client
// gone never touched again, slow steps only between due turns, and an end with clients pending.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DeadlineScheduler.h"

namespace vexor::flash {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineScheduler::Clock;

// Far enough that reaching it means the scheduler slept through what it should have heard.
constexpr auto kFar = 1h;
// How long a test waits for what should come at once before it calls it missing.
constexpr auto kGenerous = 20s;

// What ran, in order.
class Journal {
 public:
  void Note(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
    if (waitingFor_ && entries_.size() == *waitingFor_) reached_.set_value();
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Waits until `count` entries are there (with a generous limit); true when they are.
  bool WaitFor(std::size_t count) {
    std::future<void> reached;
    {
      std::lock_guard lock(mutex_);
      if (entries_.size() >= count) return true;
      waitingFor_ = count;
      reached_ = std::promise<void>();
      reached = reached_.get_future();
    }
    return reached.wait_for(kGenerous) == std::future_status::ready;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
  std::optional<std::size_t> waitingFor_;
  std::promise<void> reached_;
};

// A turn that notes its name on every call after the first and asks for the deadlines given
// (from `start`, read at each call), one a call; once they are used up it is done.
DeadlineScheduler::Turn Noting(Journal& journal, std::string name, const Clock::time_point& start,
                               std::vector<std::chrono::milliseconds> deadlines) {
  auto calls = std::make_shared<std::size_t>(0);
  return [&journal, name, &start, deadlines,
          calls](Clock::time_point) -> std::optional<Clock::time_point> {
    if ((*calls)++ > 0) journal.Note(name);
    if (*calls > deadlines.size()) return std::nullopt;
    return start + deadlines[*calls - 1];
  };
}

// Holds the scheduler's thread in a client's first turn until Open(): whatever is added meanwhile
// is there, all of it, when the scheduler looks next.
class Gate {
 public:
  DeadlineScheduler::Turn Turn() {
    return [this](Clock::time_point) -> std::optional<Clock::time_point> {
      entered_.set_value();
      open_.get_future().wait();
      return std::nullopt;
    };
  }
  DeadlineScheduler::SlowStep Step(Journal& journal, std::string name) {
    return [this, &journal, name] {
      journal.Note(name);
      entered_.set_value();
      open_.get_future().wait();
    };
  }
  bool WaitEntered() {
    return entered_.get_future().wait_for(kGenerous) == std::future_status::ready;
  }
  void Open() { open_.set_value(); }

 private:
  std::promise<void> entered_;
  std::promise<void> open_;
};

// A scheduler whose thread a gate holds: clients added before Open() are all there when it looks
// next. The scheduler is the last member, so it goes first: nothing its clients use goes before it.
struct HeldScheduler {
  // Adds the gate's client and waits for the thread to be inside its turn.
  bool Hold() {
    scheduler.Add(gate.Turn());
    return gate.WaitEntered();
  }
  Journal journal;
  Gate gate;
  Clock::time_point start;
  DeadlineScheduler scheduler;
};

TEST(DeadlineSchedulerTest, RunsFireInTheOrderOfTheirDeadlinesWhateverTheOrderAdded) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> deadlines;  // from a common start, in the order added
    std::vector<std::string> fired;
  };
  const Case cases[] = {
      {"the later added, the earlier due", {20ms, 5ms}, {"1", "0"}},
      {"three in a muddle", {30ms, 10ms, 20ms}, {"1", "2", "0"}},
      {"already in order", {5ms, 10ms, 15ms}, {"0", "1", "2"}},
      {"the same deadline: the first added first", {10ms, 10ms}, {"0", "1"}},
      {"one far off fires last", {2ms, 40ms, 1ms}, {"2", "0", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldScheduler held;
    auto& [journal, gate, start, scheduler] = held;
    ASSERT_TRUE(held.Hold());
    for (std::size_t i = 0; i < c.deadlines.size(); ++i) {
      scheduler.Add(Noting(journal, std::to_string(i), start, {c.deadlines[i]}));
    }
    // After every first turn is due: those all come before the first deadline.
    start = Clock::now();
    gate.Open();
    ASSERT_TRUE(journal.WaitFor(c.fired.size()));
    EXPECT_EQ(journal.Entries(), c.fired);
  }
}

TEST(DeadlineSchedulerTest, AWakeOrAnEarlierNewcomerIsHeardAtOnceWhileTheThreadSleepsForAFarOne) {
  enum class Event { Wake, WakeByNow, EarlierNewcomer };
  struct Case {
    const char* name;
    Event event;
    std::vector<std::string> fired;
  };
  const Case cases[] = {
      {"a wish posted", Event::Wake, {"far"}},
      {"a deadline moved earlier", Event::WakeByNow, {"far"}},
      {"a run registered with an earlier deadline", Event::EarlierNewcomer, {"near"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    std::promise<void> asleep;
    Clock::time_point start;
    DeadlineScheduler scheduler;
    // Its first turn asks for a far deadline and tells the test: from then on the thread sleeps.
    const DeadlineScheduler::Id far =
        scheduler.Add([&journal, &asleep,
                       calls = 0](Clock::time_point) mutable -> std::optional<Clock::time_point> {
          if (calls++ == 0) {
            asleep.set_value();
          } else {
            journal.Note("far");
          }
          return Clock::now() + kFar;
        });
    ASSERT_EQ(asleep.get_future().wait_for(kGenerous), std::future_status::ready);
    start = Clock::now();
    switch (c.event) {
      case Event::Wake:
        scheduler.Wake(far);
        break;
      case Event::WakeByNow:
        scheduler.WakeBy(far, Clock::now() + 1ms);
        break;
      case Event::EarlierNewcomer:
        scheduler.Add(Noting(journal, "near", start, {1ms}));
        break;
    }
    ASSERT_TRUE(journal.WaitFor(c.fired.size()));
    EXPECT_EQ(journal.Entries(), c.fired);
  }
}

TEST(DeadlineSchedulerTest, AWakeDuringTheTurnBringsAnotherTurn) {
  Journal journal;
  std::promise<void> inTurn;
  std::promise<void> goOn;
  std::shared_future<void> goOnFuture = goOn.get_future().share();
  DeadlineScheduler scheduler;
  const DeadlineScheduler::Id id =
      scheduler.Add([&, calls = 0](Clock::time_point) mutable -> std::optional<Clock::time_point> {
        journal.Note("turn " + std::to_string(calls));
        if (calls++ == 0) {
          inTurn.set_value();
          goOnFuture.wait();
        }
        return Clock::now() + kFar;
      });
  ASSERT_EQ(inTurn.get_future().wait_for(kGenerous), std::future_status::ready);
  scheduler.Wake(id);  // the wish came while its run was busy with the one before
  goOn.set_value();
  ASSERT_TRUE(journal.WaitFor(2));
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"turn 0", "turn 1"}));
}

TEST(DeadlineSchedulerTest, ARunThatEndedIsNeverTouchedAgainEvenWhenWoken) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> deadlines;  // the ending run's, before it ends
    std::vector<std::string> fired;
  };
  const Case cases[] = {
      {"ended by its first turn", {}, {"witness", "second witness"}},
      {"ended by its deadline's turn", {1ms}, {"ending", "witness", "second witness"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldScheduler held;
    auto& [journal, gate, start, scheduler] = held;
    ASSERT_TRUE(held.Hold());
    // Due before the witness: had it a turn left, it would come first.
    const DeadlineScheduler::Id ending =
        scheduler.Add(Noting(journal, "ending", start, c.deadlines));
    scheduler.Add(Noting(journal, "witness", start, {10ms}));
    start = Clock::now();
    gate.Open();
    ASSERT_TRUE(journal.WaitFor(c.fired.size() - 1));
    scheduler.Wake(ending);
    scheduler.WakeBy(ending, Clock::now());
    start = Clock::now();
    scheduler.Add(Noting(journal, "second witness", start, {0ms}));
    ASSERT_TRUE(journal.WaitFor(c.fired.size()));
    EXPECT_EQ(journal.Entries(), c.fired);
  }
}

TEST(DeadlineSchedulerTest, ATurnThatFallsDueDuringASlowStepRunsBeforeTheNextSlowStep) {
  Journal journal;
  Gate gate;
  const Clock::time_point now = Clock::now();
  DeadlineScheduler scheduler;
  scheduler.RunSlow(gate.Step(journal, "first open"));
  ASSERT_TRUE(gate.WaitEntered());
  scheduler.RunSlow([&journal] { journal.Note("second open"); });
  scheduler.RunSlow([&journal] { journal.Note("a close"); });
  scheduler.Add(Noting(journal, "poll", now, {0ms}));
  gate.Open();
  ASSERT_TRUE(journal.WaitFor(4));
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"first open", "poll", "second open", "a close"}));
}

TEST(DeadlineSchedulerTest, EndingWithRunsPendingLetsGoOfThemWithoutAnotherTurn) {
  auto held = std::make_shared<int>(0);  // each run holds it while the scheduler has it
  Journal journal;
  {
    Gate gate;
    DeadlineScheduler scheduler;
    for (const char* name : {"a", "b", "c"}) {
      scheduler.Add([held, &journal, name, calls = 0](Clock::time_point) mutable {
        if (calls++ > 0) journal.Note(name);
        return std::optional<Clock::time_point>(Clock::now() + kFar);
      });
    }
    scheduler.Add(gate.Turn());
    ASSERT_TRUE(gate.WaitEntered());  // the three had their first turns before it
    EXPECT_EQ(held.use_count(), 4);
    gate.Open();
  }
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(journal.Entries().empty());
}

}  // namespace
}  // namespace vexor::flash
