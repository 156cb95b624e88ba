// The fixture's slots and what happens in them: which slot a device that appears belongs to
// (by its place in the USB tree, or the next free tile when the station has no bindings), the
// binding step, each slot's state and last result, and the station's counters. No threads, no
// clocks and no system calls: the station tells it what happened and when, and starts what it
// is told to.
//
// The flow: a device that appears in a free slot starts at once; a finished slot shows its
// result until the device is taken out, then waits for the next; a failure fails that slot
// only; taking the device out and in again retries it; once the planned quantity has passed,
// no slot takes a new device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "StationFile.h"

namespace vexor::station {

using Clock = std::chrono::steady_clock;

enum class SlotState {
  Waiting,      // no device, or the last one taken out: ready for the next
  Searching,    // a device is there, its port open, no request yet
  Programming,  // the device pulls the image
  Done,         // updated; waits for the device to be taken out
  Failed,       // the update failed; waits for the device to be taken out
};

// What a slot shows.
struct Slot {
  std::string label;
  std::string usbPath;  // where the slot sits in the USB tree; empty: not bound
  SlotState state = SlotState::Waiting;
  std::string port;                 // the device path of the port in it now (or last)
  int percent = 0;                  // of the image served, while programming
  std::optional<Clock::time_point> started;  // the attempt's start
  std::optional<Clock::time_point> ended;    // its end
  std::string result;               // the last result in words; empty: none yet
  int units = 0;                    // units updated in this slot
  // The device is still in the slot: a result stays shown until it is taken out. One taken out
  // while its update ran leaves the result shown, and the slot free for the next.
  bool deviceThere = false;
};

// The device an arrival brings: its port, its place in the USB tree, its USB serial number.
struct Arrival {
  std::string port;     // device path
  std::string usbPath;  // empty: unknown
  std::string serial;   // the unit's USB serial number; empty: none
};

struct StationCounts {
  int passed = 0;
  int failed = 0;
  int total = 0;                        // attempts ended
  std::optional<double> firstPassYield;  // units passed at their first attempt / units seen
  std::optional<double> unitsPerHour;    // passed units since the first start
  std::optional<int> left;               // planned quantity minus passed; none: no plan
  bool quantityReached = false;
};

class StationSlots {
 public:
  // quantity: the planned units (none: no limit).
  StationSlots(const std::vector<SlotEntry>& slots, std::optional<int> quantity);

  // A device appeared on a port that passes the station's match. Returns the slot it starts in
  // (now Searching), or none: no slot is bound to its place, every free tile is taken, the slot
  // still shows its last result, or the quantity is reached. While binding, the device binds
  // the next unbound slot instead (BindingArrival), and none is returned.
  std::optional<std::size_t> Arrived(const Arrival& device, Clock::time_point now);
  // The update in a slot made progress: the device's first request (searching ends), the share
  // of the image served.
  void Progress(std::size_t slot, int percent);
  // The update in a slot ended: `passed`, and the result in words.
  void Finished(std::size_t slot, bool passed, const std::string& result, Clock::time_point now);
  // The device on `port` was taken out. A slot that shows a result goes back to Waiting; one
  // whose update still runs keeps running until it ends (its end will say "port lost").
  void Removed(const std::string& port);

  // The binding step: each device plugged in from now on binds the next unbound slot to its
  // place in the USB tree (a place already bound is skipped); no update starts meanwhile.
  void StartBinding();
  bool Binding() const { return binding_; }
  // Ends it; the places of every slot, in order (empty: unbound), for the station file.
  std::vector<std::string> EndBinding();
  // The slot the last binding arrival bound; none when it bound none.
  std::optional<std::size_t> LastBound() const { return lastBound_; }

  const std::vector<Slot>& Slots() const { return slots_; }
  // Whether any slot has an update running (Searching or Programming).
  bool AnyWorking() const;
  // The slot whose port is `port` while its update runs; none otherwise.
  std::optional<std::size_t> WorkingSlotOf(const std::string& port) const;
  StationCounts Counts(Clock::time_point now) const;

 private:
  std::optional<std::size_t> SlotFor(const Arrival& device) const;
  static bool Free(const Slot& slot);
  void BindingArrival(const Arrival& device);

  std::vector<Slot> slots_;
  bool bound_ = false;  // any slot has a place: places decide; otherwise free tiles in order
  std::optional<int> quantity_;
  bool binding_ = false;
  std::optional<std::size_t> lastBound_;
  int passed_ = 0;
  int failed_ = 0;
  std::optional<Clock::time_point> firstStart_;
  // By USB serial number: whether the unit's first attempt passed. Units without a serial are
  // counted by attempt.
  std::map<std::string, bool> firstAttempt_;
  int anonymousUnits_ = 0;
  int anonymousFirstPassed_ = 0;
  std::map<std::size_t, std::string> serialInSlot_;  // the unit in each working slot
};

// The state as the tile says it: "waiting", "searching", "programming", "done", "failed".
const char* SlotStateText(SlotState state);

}  // namespace vexor::station
