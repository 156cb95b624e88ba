// The simulator's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeviceLines.h"

namespace vexor::sim {

struct SimOptions {
  std::string image;
  std::int32_t blockSize = 0x100;
  int polls = 1;
  LineEnd lineEnd = LineEnd::Cr;
  std::chrono::milliseconds timeout{10000};
  std::optional<std::chrono::milliseconds> linger =
      std::chrono::milliseconds(1000);  // nullopt: forever
  std::optional<std::int32_t> errorCode;
  std::optional<std::string> errorLine;  // without line end
  std::optional<std::int64_t> errorAt;
  std::optional<std::int64_t> hangupAt;
  std::size_t garbage = 0;
  std::int64_t baud = 0;                        // 0: no pacing
  std::chrono::milliseconds adapterLatency{0};  // a USB adapter's latency timer; 0: none
  std::string link;
  std::string timing;
  std::string summary;
  bool precise = false;  // with baud: end paced waits on time (timer slack 1 ns, spin)
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  SimOptions options;
  std::string error;  // a usage error; empty when the command line is good
};

ParsedOptions ParseSimOptions(const std::vector<std::string>& args);

extern const char* const kSimUsage;

}  // namespace vexor::sim
