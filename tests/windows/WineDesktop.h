// What the tests of Windows windows under Wine share: a display of their own (Xvfb) with one
// Wine server that uses it, and a driver program (vexor-window-driver.exe,
// vexor-station-driver.exe) that reads and presses the window from outside, as another Windows
// program on the same desk: one command and one answer at a time.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "WinePrefix.h"

namespace vexor::windows_test {

class WindowDriver {
 public:
  explicit WindowDriver(const std::string& driverExe) {
    vexor::testing::ChildOptions options;
    options.inputPipe = true;
    options.environment = WineEnvironment();
    process_ = std::make_unique<vexor::testing::ChildProcess>(
        std::vector<std::string>{kWineRun, driverExe}, options);
  }
  ~WindowDriver() { process_->Write("quit\n"); }
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  // The driver's answer without its "ok " ("error ..." as it came).
  std::string operator()(const std::string& command) {
    using namespace std::chrono_literals;
    const std::size_t answered = Answers().size();
    process_->Write(command + "\n");
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    while (Answers().size() <= answered && std::chrono::steady_clock::now() < deadline &&
           !process_->Exited()) {
      std::this_thread::sleep_for(10ms);
    }
    const std::vector<std::string> answers = Answers();
    if (answers.size() <= answered) {
      return "error no answer to " + command + "; the driver says: " + process_->Err();
    }
    const std::string& answer = answers[answered];
    if (answer == "ok") return "";
    return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : answer;
  }

 private:
  std::vector<std::string> Answers() {
    std::vector<std::string> lines;
    const std::string out = process_->Out();
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = out.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  std::unique_ptr<vexor::testing::ChildProcess> process_;
};

// The display for a test suite's Windows programs, and the Wine server that uses it.
class WineDesktop {
 public:
  // Starts both; driverExe, run once with no input, brings up Wine's desktop process away from
  // the pipes of the programs under test (it would hold them open, and their output would never
  // end).
  void Start(const std::string& driverExe) {
    // A driver that died shows as a failed write, not as the end of the test program.
    ::signal(SIGPIPE, SIG_IGN);
    display_ = std::make_unique<vexor::testing::ChildProcess>(std::vector<std::string>{
        "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    const std::string number = display_->FirstLine();
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    // A prefix made with a display would offer to install Mono and Gecko and wait for an answer.
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    StartServer();
    ASSERT_EQ(RunQuietly({kWineRun, driverExe}), 0) << "cannot bring up Wine's desktop";
  }
  ~WineDesktop() {
    if (display_) StopServer();
  }

 private:
  std::unique_ptr<vexor::testing::ChildProcess> display_;
};

}  // namespace vexor::windows_test
