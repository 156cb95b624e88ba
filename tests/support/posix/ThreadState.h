// Whether another thread of this process has gone to sleep in the kernel (a poll, a blocking
// read or write), read from /proc: a test waits for that state instead of sleeping for a while
// and hoping the thread got there.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vexor::testing {

// The caller's own thread id, for WaitUntilAsleep from another thread.
inline pid_t ThisThreadId() {
  return ::gettid();
}

// True once the thread `id` sleeps (state S in /proc/self/task/ID/stat); false if it does not
// within `limit`. Call it after the thread has published its id and is about to block.
inline bool WaitUntilAsleep(pid_t id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string path = "/proc/self/task/" + std::to_string(id) + "/stat";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    // "ID (name) STATE ...": the name may hold blanks and parentheses, the state follows the last.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits until a thread has stored its id in `id` (0 until then) and gone to sleep.
inline bool WaitUntilAsleep(const std::atomic<pid_t>& id,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (id.load() == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WaitUntilAsleep(id.load(), limit);
}

}  // namespace vexor::testing
