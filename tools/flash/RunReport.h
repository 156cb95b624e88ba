// What one update says while it runs, each line with its port's prefix: the device's lines as
// the verbosity wants them, the search's progress, warnings, test mode, and the end.
#pragma once

#include <string>

#include "Printer.h"
#include "UpdateOutcome.h"

namespace vexor::flash {

class RunReport {
 public:
  // port: the path the update opens, named by every outcome line; story: the device's lines
  // are printed (WorkerSettings::story).
  RunReport(Printer& printer, std::string prefix, std::string port, bool verbose, bool story = true)
      : printer_(printer),
        prefix_(std::move(prefix)),
        port_(std::move(port)),
        verbose_(verbose),
        story_(story) {}

  // A line from the device. Block requests are the bulk of the talk: shown with -v only. In
  // test mode the device's answers are what the operator is there for: shown even with -q.
  void DeviceLine(const std::string& line, bool testMode);
  // A turn of the search: "searching: 3 polls sent", redrawn on a terminal only (a log gets no
  // line per poll); with several ports, "searching" on the status line.
  void Searching();
  // The device asked: the search line has said its piece.
  void SearchOver();
  void Warning(const std::string& text);
  // The update reached test mode and stays there (--test): its outcome line comes now.
  void TestModeReached(const UpdateOutcome& completion);
  // Test mode ended (the end of input, a stop, the port gone): why.
  void TestModeEnded(const std::string& why);
  void PortGoneInTestMode(const std::string& message);
  // The update's outcome line (OutcomeLine), when it has one; a failure goes to standard error.
  void End(const UpdateOutcome& outcome);

 private:
  Printer& printer_;
  std::string prefix_;
  std::string port_;
  bool verbose_;
  bool story_;
  int polls_ = 0;  // the search's turns shown
};

}  // namespace vexor::flash
