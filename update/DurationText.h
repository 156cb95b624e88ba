// Durations as people read them in messages: "60 s", "0.5 s", "1.25 s".
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace vexor {

inline std::string SecondsText(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

}  // namespace vexor
