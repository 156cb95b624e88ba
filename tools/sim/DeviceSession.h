// The device's side of one update, run against the host over a DeviceLink:
//
//   1. wait for the host's polls ("PROG" C0); after the configured number, start;
//   2. optionally send line noise, then pull the region block by block and check every frame
//      byte for byte against the image;
//   3. ask for block 999 and check the identity record;
//   4. test mode: answer each ask byte with a text line until the linger time is over.
//
// Deliberate faults (an error line or a hang-up after a given block) end the run early.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceLines.h"
#include "DeviceLink.h"
#include "LocalClock.h"
#include "RequestPlanner.h"

namespace vexor::sim {

struct Fault {
  enum class Kind { None, ErrorLine, HangUp };
  Kind kind = Kind::None;
  std::size_t afterRequest = 0;  // index into the plan: after this request's frame is verified
  std::string line;              // ErrorLine: the bytes to send, line end included
};

struct SessionConfig {
  std::vector<std::uint8_t> region;  // the image file's last T bytes
  std::string deviceName;            // expected at the start of the identity record
  std::vector<BlockRequest> requests;
  int polls = 1;
  LineEnd lineEnd = LineEnd::Cr;
  std::chrono::milliseconds timeout{10000};
  // How long test mode (or the wait after an error line) lasts; nullopt: until the host hangs
  // up or a stop signal arrives.
  std::optional<std::chrono::milliseconds> linger = std::chrono::milliseconds(1000);
  std::size_t garbage = 0;
  Fault fault;
  std::string note;  // said before the session: what of the region the requests leave unread
};

// The traffic of one whole update, from the first request's first byte to the identity frame's
// end byte: what the line carried both ways and how long it took, so a host can be measured
// against the line's own limit (the polls before the first request are left out).
struct TrafficSummary {
  std::size_t requests = 0;         // block requests and the identity request
  std::uint64_t bytesToHost = 0;    // request lines, line ends included
  std::uint64_t bytesFromHost = 0;  // frames as sent (stuffed, end bytes included), stray polls
  std::chrono::microseconds elapsed{0};  // paced: until the line has delivered the end byte
};

// Where the session tells what happens. Called on the session's thread.
class SessionReport {
 public:
  virtual ~SessionReport() = default;
  virtual void Progress(std::string_view line) = 0;
  // One verified frame: its size and number and the time from writing the request's last byte
  // to reading the frame's end byte.
  virtual void Turnaround(std::int32_t size, std::int32_t number,
                          std::chrono::microseconds elapsed) = 0;
  // Once, after the identity record has been verified.
  virtual void Summary(const TrafficSummary&) {}
};

struct SessionResult {
  int exitStatus = 0;     // see ExitStatus.h
  std::string finalLine;  // "OK: ..." or "FAIL: ..."
};

// Runs the whole session. `clock` is the device's own local clock, which the identity record's
// stamp must lie within a day of.
SessionResult RunDeviceSession(DeviceLink& link, const SessionConfig& config, SessionReport& report,
                               LocalClock clock = SystemLocalNow);

}  // namespace vexor::sim
