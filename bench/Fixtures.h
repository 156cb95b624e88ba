// The images the benchmarks serve, packed as vexor-pack packs them: the sample firmware as it
// is (the reference update), and longer payloads of the same bytes repeated, so that a
// turnaround run has enough blocks for a steady 99th percentile.
#pragma once

#include <cstdint>
#include <string>

namespace vexor::bench {

// Block numbers stop at 998 (999 asks for the identity record).
inline constexpr std::int64_t kMostBlocks = 998;

struct Sample {
  std::string firmwarePath;
  std::string description;  // stored byte for byte; its first word names the device
};

// Packs `payloadSize` bytes (the firmware repeated, then cut) and the description into `out`.
// T = payloadSize + description + 8. Throws std::runtime_error naming the file.
void PackRepeated(const Sample& sample, std::int64_t payloadSize, const std::string& out);

// The payload size that makes T = blocks x blockSize, so every request is a whole block.
std::int64_t PayloadForBlocks(const Sample& sample, std::int64_t blocks, std::int32_t blockSize);

// The size of a file; throws std::runtime_error naming it.
std::int64_t FileSize(const std::string& path);

}  // namespace vexor::bench
