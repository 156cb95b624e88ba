// Bytes to and from the host over the pseudo-terminal master, with the waits bounded by a
// deadline, stop signals honoured, the line paced when a baud rate is set, and the host's
// hang-up told apart from "no host yet".
//
// Not thread-safe: one session drives it.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "AdapterHold.h"
#include "LinePacer.h"
#include "UniqueFd.h"
#include "WakeUpLateness.h"

namespace vexor::sim {

enum class LinkEvent {
  Ok,       // the write or the sleep completed
  Data,     // bytes were read
  Timeout,  // the deadline passed first
  HungUp,   // the host closed the port (or read/write failed for good)
  Stopped,  // SIGINT or SIGTERM arrived (see StopSignals.h)
};

class DeviceLink {
 public:
  using SteadyClock = std::chrono::steady_clock;

  struct Input {
    LinkEvent event = LinkEvent::Timeout;
    std::span<const std::uint8_t> bytes;  // Data: valid until the next Read
    SteadyClock::time_point readAt;       // Data: when read() returned them
    SteadyClock::time_point start;        // Data: when the first of them began to arrive
  };

  // master: the pseudo-terminal master, non-blocking. waitMask: the signal mask to wait with
  // (WaitSignalMask()); nullptr waits with the current mask. adapter: a USB adapter's hold on the
  // bytes to the host, when one is played.
  DeviceLink(UniqueFd master, LinePacer pacer, const sigset_t* waitMask,
             AdapterHold adapter = AdapterHold());

  // Waits for bytes until the deadline. Until the host's first byte has arrived, the master's
  // hang-up only says that no one has the slave open (or that a port probe opened and closed
  // it), so it is waited out; from then on it means the host has gone.
  Input Read(SteadyClock::time_point deadline);

  // Writes every byte, paced as the line would carry them: each piece is written only once the
  // line could have sent it (and, with an adapter, once the adapter lets it go). A full
  // pseudo-terminal is waited on until the deadline. readyAt is when the device had the bytes to
  // send (default: now). A device answers the moment the last byte it waited for has arrived; this
  // process may get round to it a little later, and that lateness is its own, not the line's: the
  // bytes start on the line at readyAt.
  LinkEvent Write(std::span<const std::uint8_t> bytes, SteadyClock::time_point deadline,
                  std::optional<SteadyClock::time_point> readyAt = std::nullopt);

  // Sleeps until the given time; a stop signal cuts it short.
  LinkEvent SleepUntil(SteadyClock::time_point until);

  // From now on every sleep ends by spinning through its last stretch instead of sleeping, so
  // that it ends on time rather than late by the system's wake-up latency. The stretch is as
  // long as the wake-ups have lately been late (at most `limit`): on a quiet machine a few tens
  // of microseconds, so many simulators can run side by side. Costs that much CPU per sleep.
  void SpinBeforeDeadlines(std::chrono::microseconds limit);

  // When byte `index` of a chunk that began to arrive at `start` has fully arrived.
  SteadyClock::time_point ArrivalOf(SteadyClock::time_point start, std::size_t index) const {
    return pacer_.ArrivalOf(start, index);
  }

  // Hangs up on the host: closes the master, which removes the pseudo-terminal.
  void Close() { master_.reset(); }

 private:
  LinkEvent WaitFor(short events, SteadyClock::time_point deadline, short& revents);
  LinkEvent WriteAll(std::span<const std::uint8_t> bytes, SteadyClock::time_point deadline);
  LinkEvent WriteThroughAdapter(std::span<const std::uint8_t> bytes,
                                SteadyClock::time_point deadline, SteadyClock::time_point ready);

  UniqueFd master_;
  LinePacer pacer_;
  AdapterHold adapter_;
  const sigset_t* waitMask_;
  bool hostSeen_ = false;
  std::optional<WakeUpLateness> lateness_;  // when spinning: how late the wake-ups have been
  std::array<std::uint8_t, 16384> buffer_{};
};

}  // namespace vexor::sim
