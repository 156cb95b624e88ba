// vexor-flash's command line.
//
// The usual forms: long options with their value after a blank or an '=' ("--timeout 2",
// "--timeout=2"), short ones with the value after a blank or glued on ("-p COM3", "-pCOM3"), and
// short flags bundled ("-qv", "-qpCOM3"). Every option is one row of a table (FlashOptions.cpp),
// so a new option is one new row.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "PortFilter.h"

namespace vexor::flash {

enum class Verbosity {
  Quiet,    // -q: the outcome only
  Normal,   // the steps, the progress line, the device's lines but block requests, the outcome
  Verbose,  // -v: every block request too
};

struct FlashOptions {
  std::vector<std::string> ports;    // device paths, in the order given
  std::optional<std::string> image;  // -i FILE; none: the program's own executable
  bool test = false;
  Verbosity verbosity = Verbosity::Normal;
  bool listPorts = false;
  bool watch = false;  // --watch: a line station (WatchStation.h)
  station::PortFilter filter;   // --match, --serial: the ports a station takes
  bool info = false;   // --info: what the image holds, nothing sent
  bool json = false;   // records (or the port list) as JSON Lines on standard output
  // A payload not served whole fails the update (status 5) unless --allow-incomplete, which
  // makes it a warning; --require-complete names the default.
  bool requireComplete = false;
  bool allowIncomplete = false;
  std::optional<std::string> report;  // --report FILE: one JSON record per device and attempt
  std::string station;                // --station NAME: the records' station (default: host name)
  std::vector<std::string> trust;       // --trust KEY.pub: public key files whose images are served
  std::optional<std::string> expectSha256;  // --expect-sha256 HEX, lower case: the one release
  bool help = false;
  bool version = false;
  std::chrono::milliseconds timeout{60000};      // longest silence once the device has asked
  std::chrono::milliseconds findTimeout{30000};  // longest wait for the device's first request
};

struct ParsedFlashOptions {
  FlashOptions options;
  std::string error;  // a usage error; empty when the command line is good
};

ParsedFlashOptions ParseFlashOptions(const std::vector<std::string>& args);

// --help: programName is the name the program was started by (its file's own name).
std::string FlashUsage(const std::string& programName);

}  // namespace vexor::flash
