// Windows-1251, the code page of every text the device and the window's design hold: one byte is
// one character. The table is built in, so decoding works on any system, including one without
// the C library's conversion modules.
#pragma once

#include <optional>

namespace vexor::cp1251 {

// The character a byte stands for; nothing for 0x98, the one byte the code page leaves
// unassigned.
std::optional<char32_t> CharacterOf(unsigned char byte);

// The byte that stands for a character; nothing when the code page has none (U+0098 included:
// 0x98 stands for nothing, so nothing comes back to it).
std::optional<unsigned char> ByteOf(char32_t point);

}  // namespace vexor::cp1251
