// The two readers of numeric fields in device lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexor {

// Lenient reader: skips leading blanks, takes an optional "-" or "+", or a "$" in the sign's
// place for hexadecimal, then reads digits of the base up to the first other character.
// Never fails: no digits give 0. A "-" counts only when the digits run to the end of the field.
std::int32_t LenientRead(std::string_view field);

// Strict reader: the same syntax, but the whole field must be digits after the prefix;
// an empty field or any trailing character is an error (nullopt).
std::optional<std::int32_t> StrictRead(std::string_view field);

// The text the framework shows for a field the strict reader rejects.
std::string ConversionErrorText(std::string_view field);

// Characters first..last (counted from 1) of a line; a field past the line's end holds only
// the characters that exist, and is empty when it starts past the end.
std::string_view LineField(std::string_view line, std::size_t first, std::size_t last);

}  // namespace vexor
