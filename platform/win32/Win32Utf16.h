// Paths and texts cross into Windows here: inside the program they are UTF-8, the system's W
// functions take and give UTF-16. The A functions would go through the ANSI code page instead,
// which has no place for most of the world's letters (a Cyrillic folder on a Western system
// becomes "??"), so the image file, the files written, the program's own path, its arguments
// and the serial port's name reach the system through these two.
#pragma once

#include <string>
#include <string_view>

namespace vexor {

// Bytes that are no UTF-8 become U+FFFD; a NUL stays a NUL.
std::wstring Utf16FromUtf8(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::wstring_view utf16);

}  // namespace vexor
