// The fixture's slots, event by event: which slot a device starts in, what each shows, when a
// slot takes the next device, binding, and the counters.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "StationSlots.h"

namespace vexor::station {
namespace {

using namespace std::chrono_literals;

// One event, as words: "in PORT [PLACE [SERIAL]]" a device appears (PLACE "-" for none),
// "progress SLOT PERCENT", "ok SLOT", "fail SLOT", "out PORT" it is taken out, "wait MINUTES".
// After it, `started` is the slot it started in ("" none, for "in") and `tiles` each slot's
// state, its percentage while programming, and its units ("A:waiting B:programming45 C:done1").
struct Step {
  std::string event;
  std::string started;
  std::string tiles;
};

std::string Tiles(const StationSlots& slots) {
  std::string text;
  for (const Slot& slot : slots.Slots()) {
    text += (text.empty() ? "" : " ") + slot.label + ":" + SlotStateText(slot.state);
    if (slot.state == SlotState::Programming) text += std::to_string(slot.percent);
    if (slot.units > 0) text += std::to_string(slot.units);
  }
  return text;
}

class Play {
 public:
  Play(std::vector<SlotEntry> entries, std::optional<int> quantity) : slots_(entries, quantity) {}

  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      std::istringstream words(step.event);
      std::string verb, a, b, c;
      words >> verb >> a >> b >> c;
      std::string started;
      if (verb == "in") {
        const auto slot = slots_.Arrived({a, b == "-" ? "" : b, c}, now_);
        if (slot) started = slots_.Slots()[*slot].label;
      } else if (verb == "progress") {
        slots_.Progress(std::stoul(a), std::stoi(b));
      } else if (verb == "ok" || verb == "fail") {
        slots_.Finished(std::stoul(a), verb == "ok", verb == "ok" ? "updated" : "device error 1",
                        now_);
      } else if (verb == "out") {
        slots_.Removed(a);
      } else if (verb == "wait") {
        now_ += std::chrono::minutes(std::stoi(a));
      } else {
        FAIL() << "no such event: " << step.event;
      }
      EXPECT_EQ(started, step.started) << step.event;
      EXPECT_EQ(Tiles(slots_), step.tiles) << step.event;
    }
  }

  StationSlots& Slots() { return slots_; }
  Clock::time_point Now() const { return now_; }

 private:
  StationSlots slots_;
  Clock::time_point now_{};
};

const std::vector<SlotEntry> kBound = {{"A", "1-1"}, {"B", "1-2"}, {"C", "1-3"}};
const std::vector<SlotEntry> kUnbound = {{"A", ""}, {"B", ""}};

TEST(StationSlots, BoundSlotsTakeTheDeviceAtTheirPlaceWhateverThePortIsCalled) {
  Play(kBound, std::nullopt).Run({
      {"in ttyUSB0 1-2", "B", "A:waiting B:searching C:waiting"},
      {"in ttyUSB1 1-9", "", "A:waiting B:searching C:waiting"},  // not this fixture's
      {"in ttyUSB2 -", "", "A:waiting B:searching C:waiting"},    // no place known
      {"in ttyUSB3 1-1", "A", "A:searching B:searching C:waiting"},
      {"progress 1 45", "", "A:searching B:programming45 C:waiting"},
      {"ok 1", "", "A:searching B:done1 C:waiting"},
      // Done stays shown while the unit is there; the same place taking another port's name
      // (a hub re-enumerating) is no new unit until the slot is free.
      {"in ttyUSB4 1-2", "", "A:searching B:done1 C:waiting"},
      {"out ttyUSB0", "", "A:searching B:waiting1 C:waiting"},
      {"in ttyUSB4 1-2", "B", "A:searching B:searching1 C:waiting"},
  });
}

TEST(StationSlots, WithoutBindingsTilesAreTakenInTheOrderDevicesAppear) {
  Play(kUnbound, std::nullopt).Run({
      {"in /dev/pts/7 -", "A", "A:searching B:waiting"},
      {"in /dev/pts/3 -", "B", "A:searching B:searching"},
      {"in /dev/pts/9 -", "", "A:searching B:searching"},  // every tile taken
      {"fail 0", "", "A:failed B:searching"},
      {"out /dev/pts/7", "", "A:waiting B:searching"},
      {"in /dev/pts/9 -", "A", "A:searching B:searching"},
  });
}

// A failure fails its slot only; taking the unit out and in again retries it.
TEST(StationSlots, AFailureStaysInItsSlotAndReplugRetries) {
  Play(kBound, std::nullopt).Run({
      {"in ttyUSB0 1-1", "A", "A:searching B:waiting C:waiting"},
      {"in ttyUSB1 1-2", "B", "A:searching B:searching C:waiting"},
      {"progress 0 10", "", "A:programming10 B:searching C:waiting"},
      {"fail 0", "", "A:failed B:searching C:waiting"},
      {"progress 1 100", "", "A:failed B:programming100 C:waiting"},
      {"ok 1", "", "A:failed B:done1 C:waiting"},
      {"out ttyUSB0", "", "A:waiting B:done1 C:waiting"},
      {"in ttyUSB0 1-1", "A", "A:searching B:done1 C:waiting"},
      {"ok 0", "", "A:done1 B:done1 C:waiting"},
  });
}

// A unit pulled out while it is updated: its slot shows the failure that brings, and takes the
// next unit without waiting for a removal that has already happened.
TEST(StationSlots, AUnitPulledMidUpdateLeavesItsFailureShownAndTheSlotFree) {
  Play(kBound, std::nullopt).Run({
      {"in ttyUSB0 1-1", "A", "A:searching B:waiting C:waiting"},
      {"progress 0 30", "", "A:programming30 B:waiting C:waiting"},
      {"out ttyUSB0", "", "A:programming30 B:waiting C:waiting"},
      {"fail 0", "", "A:failed B:waiting C:waiting"},
      {"in ttyUSB0 1-1", "A", "A:searching B:waiting C:waiting"},
  });
}

// The plan: no more units started than it still needs, those running counted as if passed; a
// failure frees a place again.
TEST(StationSlots, ThePlannedQuantityStopsNewUnits) {
  Play play(kBound, 2);
  play.Run({
      {"in ttyUSB0 1-1", "A", "A:searching B:waiting C:waiting"},
      {"in ttyUSB1 1-2", "B", "A:searching B:searching C:waiting"},
      {"in ttyUSB2 1-3", "", "A:searching B:searching C:waiting"},
      {"fail 1", "", "A:searching B:failed C:waiting"},
      {"in ttyUSB2 1-3", "C", "A:searching B:failed C:searching"},
      {"ok 0", "", "A:done1 B:failed C:searching"},
      {"ok 2", "", "A:done1 B:failed C:done1"},
      {"out ttyUSB1", "", "A:done1 B:waiting C:done1"},
      {"in ttyUSB1 1-2", "", "A:done1 B:waiting C:done1"},
  });
  const StationCounts counts = play.Slots().Counts(play.Now());
  EXPECT_EQ(counts.left, 0);
  EXPECT_TRUE(counts.quantityReached);
}

// Passed, failed, total by attempt; first-pass yield by unit (its USB serial number), a unit
// retried after a failure counting as failed at its first pass; units per hour since the first
// start.
TEST(StationSlots, CountersCountAttemptsAndFirstPassesByUnit) {
  Play play(kBound, 10);
  play.Run({
      {"in ttyUSB0 1-1 SN1", "A", "A:searching B:waiting C:waiting"},
      {"in ttyUSB1 1-2 SN2", "B", "A:searching B:searching C:waiting"},
      {"fail 0", "", "A:failed B:searching C:waiting"},
      {"out ttyUSB0", "", "A:waiting B:searching C:waiting"},
      {"in ttyUSB0 1-1 SN1", "A", "A:searching B:searching C:waiting"},
      {"wait 30", "", "A:searching B:searching C:waiting"},
      {"ok 0", "", "A:done1 B:searching C:waiting"},
      {"ok 1", "", "A:done1 B:done1 C:waiting"},
      {"in ttyUSB2 1-3", "C", "A:done1 B:done1 C:searching"},  // no serial: by attempt
      {"ok 2", "", "A:done1 B:done1 C:done1"},
  });
  const StationCounts counts = play.Slots().Counts(play.Now());
  EXPECT_EQ(counts.passed, 3);
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.total, 4);
  ASSERT_TRUE(counts.firstPassYield);
  EXPECT_DOUBLE_EQ(*counts.firstPassYield, 2.0 / 3.0);  // SN1 failed first; SN2 and the third not
  ASSERT_TRUE(counts.unitsPerHour);
  EXPECT_DOUBLE_EQ(*counts.unitsPerHour, 6.0);  // 3 in half an hour
  EXPECT_EQ(counts.left, 7);
  EXPECT_FALSE(counts.quantityReached);
}

TEST(StationSlots, NoCountsBeforeTheFirstUnit) {
  const StationSlots slots(kBound, std::nullopt);
  const StationCounts counts = slots.Counts({});
  EXPECT_EQ(counts.total, 0);
  EXPECT_FALSE(counts.firstPassYield);
  EXPECT_FALSE(counts.unitsPerHour);
  EXPECT_FALSE(counts.left);
}

// Binding: each device plugged in binds the next unbound slot to its place; a place bound
// already, or unknown, binds none; nothing starts meanwhile; the bound slots decide afterwards.
TEST(StationSlots, BindingGivesEachUnboundSlotThePlaceOfTheNextDevice) {
  StationSlots slots({{"A", ""}, {"B", "1-7"}, {"C", ""}}, std::nullopt);
  slots.StartBinding();
  const struct {
    std::string place;
    std::optional<std::size_t> bound;
  } arrivals[] = {{"1-3", 0}, {"1-7", std::nullopt}, {"", std::nullopt}, {"1-3", std::nullopt},
                  {"1-1", 2}, {"1-9", std::nullopt}};
  for (const auto& arrival : arrivals) {
    EXPECT_FALSE(slots.Arrived({"/dev/ttyUSB0", arrival.place, ""}, {}));
    EXPECT_EQ(slots.LastBound(), arrival.bound) << arrival.place;
  }
  EXPECT_EQ(slots.EndBinding(), (std::vector<std::string>{"1-3", "1-7", "1-1"}));
  EXPECT_FALSE(slots.Binding());
  EXPECT_EQ(slots.Arrived({"/dev/ttyUSB5", "1-1", ""}, {}), 2u);
  EXPECT_TRUE(slots.AnyWorking());
}

}  // namespace
}  // namespace vexor::station
