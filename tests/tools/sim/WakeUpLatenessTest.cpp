// The paced simulator's spin margin: from how late its recent wake-ups were, cautious at first,
// following the usual lateness rather than its rare spikes, never beyond its limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "WakeUpLateness.h"

namespace vexor::sim {
namespace {

using std::chrono::microseconds;

struct Spell {
  int count;
  int lateMicros;  // negative: woke early
};

struct MarginCase {
  std::string name;
  std::vector<Spell> wakeUps;  // in order
  int marginMicros;            // with a limit of 250 us
};

class WakeUpLatenessTest : public ::testing::TestWithParam<MarginCase> {};

TEST_P(WakeUpLatenessTest, MarginFollowsTheRecentWakeUps) {
  const MarginCase& c = GetParam();
  WakeUpLateness lateness(microseconds(250));
  for (const Spell& spell : c.wakeUps) {
    for (int i = 0; i < spell.count; ++i) lateness.Note(microseconds(spell.lateMicros));
  }
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(lateness.Margin()).count(), c.marginMicros);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WakeUpLatenessTest,
    ::testing::Values(
        MarginCase{"NoneSeenYetIsTheLimit", {}, 250},
        MarginCase{"TooFewToJudgeIsTheLimit", {{15, 30}}, 250},
        MarginCase{"SettledOnTheUsualLatenessAndSlack", {{16, 30}}, 40},
        MarginCase{"EarlyWakeUpsCountAsOnTime", {{64, -20}}, 10},
        // One spike among many on-time wake-ups does not keep every later sleep spinning.
        MarginCase{"ASingleSpikeIsIgnored", {{63, 30}, {1, 3000}}, 40},
        // A spell long enough to reach the 90th percentile is followed...
        MarginCase{"ASpellOfLateWakeUpsIsFollowed", {{54, 30}, {10, 200}}, 210},
        // ...and forgotten once 64 usual ones have come after it.
        MarginCase{"ASpellIsForgottenAfterTheWindow", {{54, 30}, {10, 200}, {64, 50}}, 60},
        MarginCase{"NeverBeyondTheLimit", {{64, 900}}, 250}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace vexor::sim
