/*
 * Words an adapter's latency timer for people; SlowLatencyText filters, then leaves the wording to
 * LatencyText.
 */
#include "AdapterLatency.h"

namespace vexor::serial {

std::string LatencyText(int ms, const std::string& portName) {
  std::string text = "latency timer " + std::to_string(ms) + " ms";
  if (ms <= kLowLatencyMs) return text;
  return text + ": above " + std::to_string(kLowLatencyMs) +
         " ms, each answer from the device waits up to " + std::to_string(ms) + " ms; " +
         LowLatencyAdvice(portName);
}

std::optional<std::string> SlowLatencyText(std::optional<int> ms, const std::string& portName) {
  // An unknown timer and exactly 1 ms both give nothing; 2 ms is the first to warn.
  if (!ms || *ms <= kLowLatencyMs) return std::nullopt;
  return LatencyText(*ms, portName);
}

}  // namespace vexor::serial
