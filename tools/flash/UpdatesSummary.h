// The end of several updates, for a run over several ports and for a line station alike: how
// many attempts ended how (counts per reason), and each port's last attempt. It grows with the
// ports, not with the attempts: a shift's summary stays short however many devices went through.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace vexor::flash {

class UpdatesSummary {
 public:
  // An attempt on `port` ended with `status` (ExitCodes.h); why: its failure in a few words
  // (UpdateOutcome::FailureText), ignored for a success.
  void Add(const std::string& port, int status, const std::string& why);

  // The worst status of the ports' last attempts: a port that failed and then passed is no
  // failure of the shift, one whose last attempt failed (or was cut off) is.
  int Worst() const;

  // "6 of 8 updated; failed: 1 timeout, 1 device error 11"; with perPort, one line more for each
  // port's last attempt, as its outcome line begins: "  OK   PORT", "  FAIL PORT: timeout".
  std::string Text(bool perPort) const;

 private:
  struct Last {
    int status;
    std::string why;
  };
  std::size_t attempts_ = 0;
  std::size_t updated_ = 0;
  std::map<std::string, std::size_t> failures_;  // by reason
  std::map<std::string, Last> ports_;            // by path
};

}  // namespace vexor::flash
