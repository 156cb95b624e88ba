// Walking UTF-8 text one character at a time, the same way on every system: the codec uses it to
// tell a character Windows-1251 lacks from bytes that are no UTF-8 at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexor {

struct Utf8Character {
  char32_t point = 0;
  std::size_t length = 0;  // bytes it takes, 1 to 4
};

// The well-formed character at the start of text, or nothing when text is empty or starts with a
// broken sequence: a stray or missing continuation byte, an overlong form, a surrogate, or a
// point past U+10FFFF.
std::optional<Utf8Character> NextUtf8Character(std::string_view text);

// The offset of the first byte that is no part of a well-formed character; nothing when all of
// text is UTF-8.
std::optional<std::size_t> FirstNonUtf8Byte(std::string_view text);

// The bytes at the start of text (which must not be empty) that one stand-in character replaces
// when they cannot convert: a whole character, or a broken sequence's lead byte with every
// continuation byte after it.
std::size_t Utf8StandInLength(std::string_view text);

// The UTF-8 form of a code point (which must be no surrogate and at most U+10FFFF).
std::string Utf8Of(char32_t point);

}  // namespace vexor
