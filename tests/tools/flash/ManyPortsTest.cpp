// Sixteen ports' updates in one process over simulated devices: each ends updated, and the
// updates add one thread for all of them beside one receiver per port (read from /proc, Linux).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CheckedImage.h"
#include "ChildProcess.h"
#include "DeadlineScheduler.h"
#include "ExitCodes.h"
#include "FlashHarness.h"
#include "PortWorker.h"
#include "Printer.h"
#include "WorkerSettings.h"

namespace vexor::flash {
namespace {

using vexor::testing::ChildProcess;
using vexor::testing::LastLine;

constexpr std::size_t kPorts = 16;

std::size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Counts the workers' ends; the test waits on it.
class Ends {
 public:
  void Add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

class ManyPortsTest : public vexor::testing::FlashFixture {};

TEST_F(ManyPortsTest, SixteenPortsUpdateOnOneSchedulerThreadBesideTheirReceivers) {
  std::vector<std::string> ports(kPorts);
  std::vector<std::unique_ptr<ChildProcess>> sims;
  for (std::string& port : ports) sims.push_back(StartSim({}, &port));
  const auto images =
      std::make_shared<ImageChecker>(std::make_shared<const CheckedImage>(CheckImage(image_)));
  Printer printer(nullptr, nullptr, {});
  // The test's own threads (the simulators' output readers among them) before any update.
  const std::size_t before = ThreadCount();
  std::atomic<std::size_t> most{0};
  Ends ends;
  {
    DeadlineScheduler scheduler;
    std::vector<std::unique_ptr<PortWorker>> workers;
    for (const std::string& port : ports) {
      WorkerSettings settings;
      settings.devicePath = port;
      settings.images = images;
      settings.story = false;
      // While the device is served, its port is open and its receiver runs.
      settings.onProgress = [&most](int) {
        const std::size_t now = ThreadCount();
        std::size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
      };
      workers.push_back(std::make_unique<PortWorker>(std::move(settings), printer, scheduler,
                                                     [&ends] { ends.Add(); }));
    }
    ASSERT_TRUE(ends.WaitFor(kPorts));
    for (std::size_t i = 0; i < kPorts; ++i) {
      SCOPED_TRACE(ports[i]);
      EXPECT_TRUE(workers[i]->Finished());
      EXPECT_EQ(workers[i]->Status(), exit_code::kOk) << workers[i]->FailureText();
      EXPECT_EQ(workers[i]->OutcomeText().rfind("updated in ", 0), 0u) << workers[i]->OutcomeText();
    }
  }
  EXPECT_GT(most.load(), before);  // counted while the updates ran
  EXPECT_LE(most.load(), before + 1 + kPorts);
  for (std::size_t i = 0; i < kPorts; ++i) {
    EXPECT_EQ(sims[i]->Wait(), 0) << ports[i];
    EXPECT_EQ(LastLine(sims[i]->Out()).rfind("OK: 20000 bytes", 0), 0u) << sims[i]->Out();
  }
}

}  // namespace
}  // namespace vexor::flash
