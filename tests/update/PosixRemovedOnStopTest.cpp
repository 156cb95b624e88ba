#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "RemovedOnStop.h"
#include "TestFiles.h"

namespace vexor {
namespace {

using namespace vexor::testing;

struct Ending {
  bool signalled = false;
  int signal = 0;
  int status = 0;
};

// Runs body in a child process (it changes signal actions, and may end by a signal).
Ending InChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(RemovedOnStopTest, AStopSignalRemovesTheFileAndStillEndsTheProgram) {
  for (int stop : RemovedOnStop::kSignals) {
    TempDir dir;
    const std::string file = dir.Path("out.tmp-1");
    WriteFile(file, Pattern(100));
    const Ending ending = InChild([&] {
      ::signal(stop, SIG_DFL);
      const RemovedOnStop guard(file);
      ::raise(stop);
    });
    EXPECT_TRUE(ending.signalled) << strsignal(stop);
    EXPECT_EQ(ending.signal, stop);
    EXPECT_FALSE(std::filesystem::exists(file)) << strsignal(stop);
  }
}

TEST(RemovedOnStopTest, LeavesAProgramsOwnSignalActionsAndEndsWithTheGuard) {
  struct {
    std::string name;
    std::function<void(const std::string&)> body;
    bool signalled;
  } cases[] = {
      // An ignored signal stays ignored: the program goes on and the file stays.
      {"IgnoredSignal",
       [](const std::string& file) {
         ::signal(SIGHUP, SIG_IGN);
         const RemovedOnStop guard(file);
         ::raise(SIGHUP);
       },
       false},
      // Once the guard is gone (the file took the output's place) a stop removes nothing.
      {"AfterTheGuard",
       [](const std::string& file) {
         ::signal(SIGTERM, SIG_DFL);
         { const RemovedOnStop guard(file); }
         ::raise(SIGTERM);
       },
       true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir.Path("kept");
    WriteFile(file, Pattern(10));
    const Ending ending = InChild([&] { c.body(file); });
    EXPECT_EQ(ending.signalled, c.signalled) << c.name;
    if (!c.signalled) {
      EXPECT_EQ(ending.status, 0) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(file)) << c.name;
  }
}

}  // namespace
}  // namespace vexor
