// The strand a port's work runs on: a line is handled on the thread that brings it when nothing
// else runs, otherwise after what runs, by the thread running it; never two pieces at once,
// never out of the order one thread posted them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WorkerStrand.h"

namespace vexor::flash {
namespace {

using namespace std::chrono_literals;

// What ran, in order, and on which thread.
class Journal {
 public:
  void Note(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(what), std::this_thread::get_id()});
  }
  struct Entry {
    std::string what;
    std::thread::id thread;
  };
  std::vector<Entry> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> Order() {
    std::vector<std::string> order;
    for (const Entry& entry : Entries()) order.push_back(entry.what);
    return order;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

TEST(WorkerStrandTest, AFreeStrandRunsAPostedTaskAtOnceOnThePostingThread) {
  WorkerStrand strand;
  Journal journal;
  std::thread receiver([&] { strand.Post([&] { journal.Note("line"); }); });
  const std::thread::id receiverId = receiver.get_id();
  receiver.join();
  const auto entries = journal.Entries();
  ASSERT_EQ(entries.size(), 1u);  // done before Post returned
  EXPECT_EQ(entries[0].thread, receiverId);
}

TEST(WorkerStrandTest, TasksPostedWhileTheWorkerRunsWaitAndRunOnTheWorkersThreadAfterIt) {
  WorkerStrand strand;
  Journal journal;
  std::promise<void> entered;
  std::promise<void> posted;
  std::thread worker([&] {
    strand.Run([&] {
      journal.Note("tick");
      entered.set_value();
      posted.get_future().wait();
      journal.Note("tick done");
    });
  });
  entered.get_future().wait();
  strand.Post([&] { journal.Note("line 1"); });
  strand.Post([&] { journal.Note("line 2"); });
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"tick"}));  // queued, not run here
  const std::thread::id workerId = worker.get_id();
  posted.set_value();
  worker.join();
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"tick", "tick done", "line 1", "line 2"}));
  for (const auto& entry : journal.Entries()) EXPECT_EQ(entry.thread, workerId) << entry.what;
}

TEST(WorkerStrandTest, ATaskPostedFromInsideATaskRunsAfterItNotInsideIt) {
  // A write that finds the port lost posts the loss from inside the line's handling.
  WorkerStrand strand;
  Journal journal;
  strand.Post([&] {
    journal.Note("line begins");
    strand.Post([&] { journal.Note("loss"); });
    journal.Note("line ends");
  });
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"line begins", "line ends", "loss"}));
}

TEST(WorkerStrandTest, RunWaitsForARunningTaskAndReturnsItsWorksResult) {
  WorkerStrand strand;
  Journal journal;
  std::promise<void> entered;
  std::promise<void> release;
  std::thread receiver([&] {
    strand.Post([&] {
      entered.set_value();
      release.get_future().wait();
      journal.Note("line");
    });
  });
  entered.get_future().wait();
  auto result = std::async(std::launch::async, [&] {
    return strand.Run([&] {
      journal.Note("deadline");
      return 42;
    });
  });
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);  // the line still runs
  release.set_value();
  EXPECT_EQ(result.get(), 42);
  receiver.join();
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"line", "deadline"}));
}

TEST(WorkerStrandTest, ManyThreadsPostingNeverRunTwoAtOnceAndKeepEachThreadsOrder) {
  WorkerStrand strand;
  constexpr int kThreads = 4;
  constexpr int kTasks = 2000;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> last(kThreads + 1, -1);  // touched only inside the strand
  bool outOfOrder = false;
  auto task = [&](int thread, int n) {
    return [&, thread, n] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      if (last[thread] != n - 1) outOfOrder = true;
      last[thread] = n;
      inside.fetch_sub(1);
    };
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kTasks; ++n) strand.Post(task(t, n));
    });
  }
  // The worker takes its turns among them.
  for (int n = 0; n < kTasks / 10; ++n) strand.Run(task(kThreads, n));
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(outOfOrder);
  strand.Run([&] {
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(last[t], kTasks - 1) << "thread " << t;
    EXPECT_EQ(last[kThreads], kTasks / 10 - 1);
  });
}

}  // namespace
}  // namespace vexor::flash
