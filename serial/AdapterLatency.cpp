/*
 * Words an adapter's latency timer for a person; a value above kLowLatencyMs also gets the
 * resulting delay and LowLatencyAdvice for the port.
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

}  // namespace vexor::serial
