// The station's running part over a fake host and fake updates: an update's end reaches the core
// only as a task on the host's thread, the records pause, the stop that waits for every update,
// and a core that goes with updates still running.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StationCore.h"

namespace vexor::station {
namespace {

using namespace std::chrono_literals;

// What the host was told, in order, as words: "start P", "ended P ok", "paused", "stopped".
class FakeHost : public StationHost {
 public:
  // Any thread, as the updates post their ends.
  void PostTask(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  std::unique_ptr<PortUpdate> Start(const serial::PortInfo& port, UpdateEnded ended) override;
  void Gone(const std::string& path) override { told_.push_back("gone " + path); }
  void Ended(const std::string& path, const UpdateEnd& end) override {
    told_.push_back("ended " + path + (end.passed ? " ok" : " failed " + end.failure));
  }
  void Paused() override { told_.push_back("paused"); }
  void Stopped() override { told_.push_back("stopped"); }

  // The host thread's turn: the tasks posted so far, in order.
  void RunTasks() {
    std::deque<Task> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (Task& task : tasks) task();
  }

  struct Update {
    UpdateEnded ended;
    std::vector<int> stops = {};  // the statuses it was stopped with (-1: none given)
    bool destroyed = false;
  };
  std::deque<Update> updates_;  // outlive the core's updates
  bool take_ = true;            // whether the host takes a device handed over
  std::vector<std::string> told_;

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
};

class FakeUpdate : public PortUpdate {
 public:
  explicit FakeUpdate(FakeHost::Update& update) : update_(update) {}
  ~FakeUpdate() override { update_.destroyed = true; }
  void Stop(std::optional<int> status) override { update_.stops.push_back(status.value_or(-1)); }

 private:
  FakeHost::Update& update_;
};

std::unique_ptr<PortUpdate> FakeHost::Start(const serial::PortInfo& port, UpdateEnded ended) {
  if (!take_) return nullptr;
  told_.push_back("start " + port.devicePath);
  updates_.push_back({std::move(ended)});
  return std::make_unique<FakeUpdate>(updates_.back());
}

serial::PortInfo Port(const std::string& path) {
  serial::PortInfo port;
  port.devicePath = path;
  return port;
}

// An update's end as its own thread brings it.
void EndOnAnotherThread(FakeHost::Update& update, UpdateEnd end) {
  std::thread([&update, end] { update.ended(end); }).join();
}

class StationCoreTest : public ::testing::Test {
 protected:
  FakeHost host_;
  bool writable_ = true;
  StationCore core_{host_, [this] { return writable_; }};
};

// The end is taken in on the host's thread, when its task runs: until then the update counts as
// running and is not reaped.
TEST_F(StationCoreTest, AnEndFromAnotherThreadIsTakenInOnlyOnTheHostsThread) {
  ASSERT_TRUE(core_.Offer(Port("/dev/pts/1")));
  ASSERT_TRUE(core_.Offer(Port("/dev/pts/2")));
  EndOnAnotherThread(host_.updates_[0], {true, "updated in 3.2 s"});
  EndOnAnotherThread(host_.updates_[1], {false, "device error 11 (...)", 2, "device error 11"});
  EXPECT_TRUE(core_.Working());
  EXPECT_FALSE(host_.updates_[0].destroyed);
  EXPECT_EQ(host_.told_, (std::vector<std::string>{"start /dev/pts/1", "start /dev/pts/2"}));
  host_.RunTasks();
  EXPECT_FALSE(core_.Working());
  EXPECT_TRUE(host_.updates_[0].destroyed);
  EXPECT_TRUE(host_.updates_[1].destroyed);
  EXPECT_EQ(host_.told_,
            (std::vector<std::string>{"start /dev/pts/1", "start /dev/pts/2", "ended /dev/pts/1 ok",
                                      "ended /dev/pts/2 failed device error 11"}));
}

// A port is offered once while its update runs; a device the host does not take starts nothing.
TEST_F(StationCoreTest, APortUpdatingOrNotTakenStartsNothing) {
  ASSERT_TRUE(core_.Offer(Port("/dev/pts/1")));
  EXPECT_FALSE(core_.Offer(Port("/dev/pts/1")));
  host_.take_ = false;
  EXPECT_FALSE(core_.Offer(Port("/dev/pts/2")));
  EXPECT_EQ(host_.told_, (std::vector<std::string>{"start /dev/pts/1"}));
  EXPECT_EQ(host_.updates_.size(), 1u);
}

// While records cannot be written no device is taken, the host is told once, and the core asks
// to be looked at again; once they can, devices are taken again.
TEST_F(StationCoreTest, HeldRecordsHoldNewDevicesUntilTheyCanBeWritten) {
  EXPECT_EQ(core_.RetryIn(), std::nullopt);
  writable_ = false;
  EXPECT_FALSE(core_.Offer(Port("/dev/pts/1")));
  EXPECT_FALSE(core_.Offer(Port("/dev/pts/2")));
  EXPECT_EQ(host_.told_, (std::vector<std::string>{"paused"}));
  EXPECT_EQ(core_.RetryIn(), 1000ms);
  writable_ = true;
  EXPECT_TRUE(core_.Offer(Port("/dev/pts/1")));
  EXPECT_EQ(core_.RetryIn(), std::nullopt);
  EXPECT_EQ(host_.told_, (std::vector<std::string>{"paused", "start /dev/pts/1"}));
}

// A stop reaches every update with the first stop's status; Stopped comes once the last has
// ended, and nothing new starts meanwhile.
TEST_F(StationCoreTest, AStopWaitsForEveryUpdateToEnd) {
  ASSERT_TRUE(core_.Offer(Port("/dev/pts/1")));
  ASSERT_TRUE(core_.Offer(Port("/dev/pts/2")));
  core_.Stop(143);
  core_.Stop(130);  // a second signal: asked again, for the same reason
  EXPECT_TRUE(core_.Stopping());
  EXPECT_FALSE(core_.Offer(Port("/dev/pts/3")));
  for (const FakeHost::Update& update : host_.updates_) {
    EXPECT_EQ(update.stops, (std::vector<int>{143, 143}));
  }
  EndOnAnotherThread(host_.updates_[0], {false, "interrupted", 143, "interrupted"});
  host_.RunTasks();
  EXPECT_EQ(host_.told_.back(), "ended /dev/pts/1 failed interrupted");
  EndOnAnotherThread(host_.updates_[1], {false, "interrupted", 143, "interrupted"});
  host_.RunTasks();
  EXPECT_EQ(host_.told_,
            (std::vector<std::string>{"start /dev/pts/1", "start /dev/pts/2",
                                      "ended /dev/pts/1 failed interrupted",
                                      "ended /dev/pts/2 failed interrupted", "stopped"}));
  EXPECT_FALSE(core_.Working());
}

TEST_F(StationCoreTest, AStopWithNothingRunningIsStoppedAtOnce) {
  core_.Stop(130);
  EXPECT_EQ(host_.told_, (std::vector<std::string>{"stopped"}));
}

// A core that goes while updates run stops and waits for each; their ends, posted meanwhile,
// find no core and tell the host nothing.
TEST(StationCoreLifetimeTest, ACoreThatGoesStopsItsUpdatesAndDropsTheirEnds) {
  FakeHost host;
  {
    StationCore core(host, nullptr);
    ASSERT_TRUE(core.Offer(Port("/dev/pts/1")));
    EndOnAnotherThread(host.updates_[0], {true, "updated"});
  }
  EXPECT_EQ(host.updates_[0].stops, (std::vector<int>{-1}));
  EXPECT_TRUE(host.updates_[0].destroyed);
  host.RunTasks();
  EXPECT_EQ(host.told_, (std::vector<std::string>{"start /dev/pts/1"}));
}

}  // namespace
}  // namespace vexor::station
