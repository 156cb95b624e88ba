// --list-ports --json: the adapter's latency timer and what to do when it is above 1 ms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "AdapterLatency.h"
#include "PortListJson.h"

namespace vexor::flash {
namespace {

// Passes four timer values through DiagnosisJson and parses the text back. An unknown timer must
// read as null, 0 and 1 appear without a note, and 16 carries one. The expected note comes from
// LatencyText itself, so a change of wording would go unnoticed in the loop; the last check
// therefore pins the phrase separately.
TEST(PortListJsonTest, LatencyTimerAndItsNoteOnlyWhenAboveOneMillisecond) {
  const struct {
    std::optional<int> ms;
    nlohmann::json timer;
    nlohmann::json note;
  } rows[] = {
      {std::nullopt, nullptr, nullptr},
      {1, 1, nullptr},
      {0, 0, nullptr},
      {16, 16, serial::LatencyText(16, "ttyUSB0")},
  };
  for (const auto& row : rows) {
    serial::PortDiagnosis d;
    d.port.name = "ttyUSB0";
    d.port.devicePath = "/dev/ttyUSB0";
    d.port.latencyTimerMs = row.ms;
    const nlohmann::ordered_json got = nlohmann::ordered_json::parse(DiagnosisJson(d));
    EXPECT_EQ(got["latency_timer_ms"], row.timer) << row.timer;
    EXPECT_EQ(got["latency_note"], row.note) << row.timer;
  }
  EXPECT_NE(serial::LatencyText(16, "ttyUSB0").find("above 1 ms"), std::string::npos);
}

}  // namespace
}  // namespace vexor::flash
