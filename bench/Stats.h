// Small numbers from many samples, and the simulator's --timing and --summary files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexor::bench {

// The p-th percentile by nearest rank (the smallest sample with at least p % of the samples at
// or below it); 0 for no samples. p in (0, 100].
double Percentile(std::vector<double> samples, double p);

// One line of vexor-sim --timing: a block's size and number and its turnaround.
struct TimingLine {
  std::int32_t size = 0;
  std::int32_t number = 0;
  std::int64_t micros = 0;
};
// Every line of the file; throws std::runtime_error naming the file when it cannot be read or
// a line is not three numbers.
std::vector<TimingLine> ReadTimingFile(const std::string& path);

// vexor-sim --summary: the whole update's traffic from the first request to the identity frame.
struct TrafficLine {
  std::int64_t requests = 0;
  std::int64_t bytesToHost = 0;
  std::int64_t bytesFromHost = 0;
  std::int64_t micros = 0;
};
// nullopt when the file holds no summary (the update did not get that far); throws
// std::runtime_error naming the file when it cannot be read.
std::optional<TrafficLine> ReadSummaryFile(const std::string& path);

}  // namespace vexor::bench
