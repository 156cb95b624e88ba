// Numbers as the summary and the report show them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace vexor::records {

// `value` with `decimals` digits after the point: Fixed(2.345, 1) is "2.3".
inline std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A share of 1 as "97.5 %"; `none` where there is no share.
inline std::string Percent(const std::optional<double>& share, const char* none) {
  return share ? Fixed(*share * 100, 1) + " %" : none;
}

}  // namespace vexor::records
