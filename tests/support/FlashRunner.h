// How the flasher's end-to-end cases run one build of the programs: the native build, or the
// Windows build under Wine. A case says what happens to a device; the runner knows how that
// side starts its programs, names its files and offers its devices' ports.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vexor::testing {

// A device's port as the flasher's command line names it (-p) and as its lines show it.
struct FlashPort {
  std::string arg;
  std::string shown;
};

class FlashRunner {
 public:
  virtual ~FlashRunner() = default;

  // Around each case: a side may need its ports offered anew, and put away after.
  virtual void SetUp() {}
  virtual void TearDown() {}

  // The flasher's program file (a one-file flasher's base), and the packer's.
  virtual std::string Flasher() const = 0;
  virtual std::string Packer() const = 0;
  // What a program's file name ends with on this side ("" or ".exe").
  virtual std::string ExecutableSuffix() const = 0;
  // A file's path as this side's programs take it.
  virtual std::string PathOf(const std::string& unixPath) const = 0;
  // One of this side's programs (Flasher(), Packer(), or a one-file flasher made by the packer).
  virtual std::unique_ptr<ChildProcess> Start(const std::string& program,
                                              std::vector<std::string> args,
                                              ChildOptions options = {}) const = 0;
  // The simulator (argv: its whole command line) as the device on the side's port `slot` (0
  // or 1); *port: that port.
  virtual std::unique_ptr<ChildProcess> StartDevice(int slot, std::vector<std::string> argv,
                                                    FlashPort* port) = 0;
  // A device the test plays itself, on the pseudo-terminal `terminal`, as the port `slot`.
  virtual FlashPort OfferDevice(int slot, const std::string& terminal) = 0;
  // What the port's loss says after "port PORT lost: " when the device hangs up; nothing where
  // the system words it as it likes (Wine maps the terminal's error to a Windows one of its
  // choosing).
  virtual std::optional<std::string> HangUpReason() const = 0;
};

}  // namespace vexor::testing
