// The thread loop that stands in for a window's event loop in the benchmarks and the test hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Counter.h"
#include "ThreadLoop.h"

namespace vexor {
namespace {

using testing::Counter;

using namespace std::chrono_literals;

TEST(ThreadLoop, RunsPostedTasksInOrderOnOneThread) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  Counter done;
  {
    ThreadLoop loop;
    for (int i = 0; i < 100; ++i) {
      loop.Post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        done.Add();
      });
    }
    ASSERT_EQ(done.WaitFor(100), 100);
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 100);
}

TEST(ThreadLoop, TheTimerTicksUntilStoppedFromATick) {
  ThreadLoop loop;
  Counter ticks;
  std::atomic<int> count{0};
  loop.StartTimer(1ms, [&] {
    if (++count == 3) loop.StopTimer();
    ticks.Add();
  });
  ASSERT_EQ(ticks.WaitFor(3), 3);
  // Posted after the third tick: once it has run, a fourth tick would have had ample time.
  Counter flushed;
  std::this_thread::sleep_for(50ms);
  loop.Post([&] { flushed.Add(); });
  flushed.WaitFor(1);
  EXPECT_EQ(count.load(), 3);
}

TEST(ThreadLoop, RunAndWaitReturnsOnceTheTaskRanOnTheLoop) {
  ThreadLoop loop;
  std::thread::id ranOn;
  loop.Post([] { std::this_thread::sleep_for(20ms); });  // the task waits its turn behind this
  loop.RunAndWait([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace vexor
