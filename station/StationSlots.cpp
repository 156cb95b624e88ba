/*
 * Follows each fixture slot from arrival to removal and counts the results. Arrived picks a slot
 * and returns its index, which the caller passes to Progress and Finished; Removed finds slots by
 * port instead. While binding is on, arrivals give places to slots and start nothing. The serial
 * noted at arrival is used at the end to judge each unit by its first attempt, and Counts derives
 * its figures from these totals on request.
 */
#include "StationSlots.h"

#include <algorithm>

namespace vexor::station {
namespace {

bool IsWorking(SlotState state) {
  return state == SlotState::Searching || state == SlotState::Programming;
}

}  // namespace

const char* SlotStateText(SlotState state) {
  switch (state) {
    case SlotState::Waiting:
      return "waiting";
    case SlotState::Searching:
      return "searching";
    case SlotState::Programming:
      return "programming";
    case SlotState::Done:
      return "done";
    case SlotState::Failed:
      return "failed";
  }
  return "waiting";
}

StationSlots::StationSlots(const std::vector<SlotEntry>& slots, std::optional<int> quantity)
    : quantity_(quantity) {
  for (const SlotEntry& entry : slots) {
    Slot slot;
    slot.label = entry.label;
    slot.usbPath = entry.usbPath;
    if (!slot.usbPath.empty()) bound_ = true;
    slots_.push_back(std::move(slot));
  }
}

bool StationSlots::Free(const Slot& slot) {
  // A working slot is not free even when its device has gone, since its update has yet to end. A
  // finished one is free at once if the device left during the update.
  return slot.state == SlotState::Waiting || (!IsWorking(slot.state) && !slot.deviceThere);
}

// With bindings, a device belongs to the slot bound to its place, and nowhere else (a device on
// another hub port is none of this fixture's). Without, the first tile that is free takes it.
std::optional<std::size_t> StationSlots::SlotFor(const Arrival& device) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    // As soon as one slot has a place, slots without one get no device: an empty usbPath matches
    // no arrival here.
    if (bound_ ? (!device.usbPath.empty() && slot.usbPath == device.usbPath)
               : Free(slot)) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> StationSlots::Arrived(const Arrival& device, Clock::time_point now) {
  if (binding_) {
    BindingArrival(device);
    return std::nullopt;
  }
  const std::optional<std::size_t> index = SlotFor(device);
  // The second test matters with bindings, where SlotFor returns the bound slot whether it is free
  // or not.
  if (!index || !Free(slots_[*index])) return std::nullopt;
  // No more units are started than the plan still needs: those running count as if passed.
  const auto running = std::count_if(slots_.begin(), slots_.end(),
                                     [](const Slot& slot) { return IsWorking(slot.state); });
  // With a quantity of 10, 8 passed and 2 running, 8 + 2 >= 10 and nothing starts. If one of the
  // two fails, the sum drops to 9 and one more may.
  if (quantity_ && passed_ + running >= *quantity_) return std::nullopt;
  Slot& slot = slots_[*index];
  slot.state = SlotState::Searching;
  slot.port = device.port;
  slot.percent = 0;
  slot.started = now;
  slot.ended.reset();
  slot.deviceThere = true;
  if (!firstStart_) firstStart_ = now;
  serialInSlot_[*index] = device.serial;
  return index;
}

void StationSlots::Progress(std::size_t index, int percent) {
  Slot& slot = slots_.at(index);
  if (!IsWorking(slot.state)) return;
  slot.state = SlotState::Programming;
  slot.percent = std::clamp(percent, 0, 100);
}

void StationSlots::Finished(std::size_t index, bool passed, const std::string& result,
                            Clock::time_point now) {
  Slot& slot = slots_.at(index);
  // An end reported twice is ignored, so no attempt is counted double.
  if (!IsWorking(slot.state)) return;
  slot.state = passed ? SlotState::Done : SlotState::Failed;
  slot.result = result;
  slot.ended = now;
  if (passed) {
    ++slot.units;
    ++passed_;
  } else {
    ++failed_;
  }
  // A copy, because the erase below destroys the stored string.
  const std::string serial = serialInSlot_[index];
  serialInSlot_.erase(index);
  if (serial.empty()) {
    ++anonymousUnits_;
    if (passed) ++anonymousFirstPassed_;
  } else {
    firstAttempt_.emplace(serial, passed);  // a unit seen before keeps its first attempt's word
  }
}

void StationSlots::Removed(const std::string& port) {
  for (Slot& slot : slots_) {
    if (slot.port != port || !slot.deviceThere) continue;
    slot.deviceThere = false;
    // A slot still working keeps its state, and only deviceThere is lowered; Finished then sets
    // the result as usual.
    if (!IsWorking(slot.state)) slot.state = SlotState::Waiting;
  }
}

void StationSlots::StartBinding() {
  binding_ = true;
  lastBound_.reset();
}

void StationSlots::BindingArrival(const Arrival& device) {
  // Cleared first, so that LastBound gives none when this arrival is skipped.
  lastBound_.reset();
  if (device.usbPath.empty()) return;
  const auto alreadyBound = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& slot) {
    return slot.usbPath == device.usbPath;
  });
  if (alreadyBound) return;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].usbPath.empty()) continue;
    // The state stays Waiting and deviceThere stays as it was: binding records a place and does
    // not occupy the slot.
    slots_[i].usbPath = device.usbPath;
    slots_[i].port = device.port;
    bound_ = true;
    lastBound_ = i;
    return;
  }
}

std::vector<std::string> StationSlots::EndBinding() {
  binding_ = false;
  std::vector<std::string> places;
  // One entry per slot, unbound ones included, because WithBindings matches places to slots by
  // index and refuses a different count.
  for (const Slot& slot : slots_) places.push_back(slot.usbPath);
  return places;
}

bool StationSlots::AnyWorking() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const Slot& slot) { return IsWorking(slot.state); });
}

std::optional<std::size_t> StationSlots::WorkingSlotOf(const std::string& port) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // A finished slot keeps the name of its last port, so the port alone does not prove that an
    // update runs.
    if (slots_[i].port == port && IsWorking(slots_[i].state)) return i;
  }
  return std::nullopt;
}

StationCounts StationSlots::Counts(Clock::time_point now) const {
  StationCounts counts;
  counts.passed = passed_;
  counts.failed = failed_;
  counts.total = passed_ + failed_;
  // If A passes, B fails and then passes, and a unit without a serial passes, there are 2 + 1 = 3
  // units, 2 of them passed at first, and the yield is 2/3, while passed is 3 and failed is 1.
  const int units = static_cast<int>(firstAttempt_.size()) + anonymousUnits_;
  if (units > 0) {
    const auto firstPassed = std::count_if(firstAttempt_.begin(), firstAttempt_.end(),
                                           [](const auto& unit) { return unit.second; });
    counts.firstPassYield =
        static_cast<double>(firstPassed + anonymousFirstPassed_) / static_cast<double>(units);
  }
  if (firstStart_ && passed_ > 0) {
    const double hours = std::chrono::duration<double, std::ratio<3600>>(now - *firstStart_).count();
    // 30 units passed 1.5 hours after the first start give 20 an hour. Idle time counts too, and
    // with no time elapsed the rate is left out rather than divided by zero.
    if (hours > 0) counts.unitsPerHour = passed_ / hours;
  }
  if (quantity_) {
    counts.left = std::max(0, *quantity_ - passed_);
    counts.quantityReached = passed_ >= *quantity_;
  }
  return counts;
}

}  // namespace vexor::station
