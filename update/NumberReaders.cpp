/*
 * Cuts numeric fields out of device lines and converts them to 32-bit integers. ScanNumber does
 * the parsing for both readers and reports what it saw in a Scan; LenientRead and StrictRead
 * differ only in how they judge that. Both finish in Narrow, which clamps instead of wrapping.
 */
#include "NumberReaders.h"

#include <string>

namespace vexor {
namespace {

struct Scan {
  std::int64_t value = 0;
  bool negative = false;
  bool anyDigit = false;
  bool consumedAll = false;
};

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  }
  return -1;
}

Scan ScanNumber(std::string_view field) {
  Scan scan;
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  int base = 10;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
    scan.negative = field[i] == '-';
    ++i;
  } else if (i < field.size() && field[i] == '$') {
    base = 16;
    ++i;
  }
  for (; i < field.size(); ++i) {
    int digit = DigitValue(field[i], base);
    if (digit < 0) break;
    scan.anyDigit = true;
    // Fields are at most a few characters; saturate rather than overflow on anything longer.
    if (scan.value < (std::int64_t{1} << 40)) scan.value = scan.value * base + digit;
  }
  // Also true for an empty or all-blank field, which is why StrictRead tests anyDigit as well.
  scan.consumedAll = i == field.size();
  return scan;
}

std::int32_t Narrow(std::int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t LenientRead(std::string_view field) {
  Scan scan = ScanNumber(field);
  // "-12" gives -12, but "-12x" gives 12.
  return Narrow(scan.negative && scan.consumedAll ? -scan.value : scan.value);
}

std::optional<std::int32_t> StrictRead(std::string_view field) {
  Scan scan = ScanNumber(field);
  if (!scan.anyDigit || !scan.consumedAll) return std::nullopt;
  return Narrow(scan.negative ? -scan.value : scan.value);
}

std::string ConversionErrorText(std::string_view field) {
  std::string text(1, '\'');
  text += field;
  return text + "' is not a valid integer value";
}

std::string_view LineField(std::string_view line, std::size_t first, std::size_t last) {
  // first must be at least 1. With "ABCDE", 4..9 gives "DE" and 6..9 gives an empty field.
  if (first > line.size()) return {};
  std::size_t end = last < line.size() ? last : line.size();
  return line.substr(first - 1, end - (first - 1));
}

}  // namespace vexor
