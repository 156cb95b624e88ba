// Text holding JSON Lines (records, --list-ports --json) as one JSON value a line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vexor::testing {

enum class BadJsonLine {
  Throw,  // every line must be JSON, an empty one too: output that should hold nothing else
  Keep,   // empty lines skipped; a line that is not JSON kept as a discarded value, so the
          // test's checks fail showing the text rather than stop at the parse
};

inline std::vector<nlohmann::json> JsonLines(const std::string& text,
                                             BadJsonLine bad = BadJsonLine::Throw) {
  std::vector<nlohmann::json> values;
  for (const std::string& line : Lines(text)) {
    if (bad == BadJsonLine::Throw) {
      values.push_back(nlohmann::json::parse(line));
    } else if (!line.empty()) {
      values.push_back(nlohmann::json::parse(line, nullptr, false));
    }
  }
  return values;
}

}  // namespace vexor::testing
