/*
 * Reduces many samples to one percentile and parses the simulator's files of whitespace-separated
 * numbers. Both readers throw when a file cannot be opened, but a malformed timing line is an
 * error too, while a summary short of its four numbers is just an absent one.
 */
#include "Stats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexor::bench {
namespace {

std::ifstream OpenForReading(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return in;
}

}  // namespace

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  // Five samples at p = 50 give ceil(2.5) = rank 3, so index 2.
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
  const std::size_t index = std::clamp<std::size_t>(rank, 1, samples.size()) - 1;
  // Orders only as far as that index needs; it shuffles the vector, hence the copy taken by value.
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index),
                   samples.end());
  return samples[index];
}

std::vector<TimingLine> ReadTimingFile(const std::string& path) {
  std::ifstream in = OpenForReading(path);
  std::vector<TimingLine> lines;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    TimingLine line;
    if (!(fields >> line.size >> line.number >> line.micros)) {
      throw std::runtime_error(path + ": not a timing line: '" + text + "'");
    }
    lines.push_back(line);
  }
  return lines;
}

std::optional<TrafficLine> ReadSummaryFile(const std::string& path) {
  std::ifstream in = OpenForReading(path);
  TrafficLine line;
  if (!(in >> line.requests >> line.bytesToHost >> line.bytesFromHost >> line.micros)) {
    return std::nullopt;
  }
  return line;
}

}  // namespace vexor::bench
