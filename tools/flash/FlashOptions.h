// vexor-flash's command line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "PortFilter.h"

namespace vexor::flash {

struct FlashOptions {
  std::vector<std::string> ports;    // device paths, in the order given
  std::optional<std::string> image;  // -i FILE; none: the program's own executable
  bool test = false;
  bool quiet = false;
  bool listPorts = false;
  bool watch = false;  // --watch: a line station (WatchStation.h)
  PortFilter filter;   // --match, --serial: the ports a station takes
  bool help = false;
  bool version = false;
  std::chrono::milliseconds timeout{60000};  // longest silence before the first identity record
};

struct ParsedFlashOptions {
  FlashOptions options;
  std::string error;  // a usage error; empty when the command line is good
};

ParsedFlashOptions ParseFlashOptions(const std::vector<std::string>& args);

extern const char* const kFlashUsage;

}  // namespace vexor::flash
