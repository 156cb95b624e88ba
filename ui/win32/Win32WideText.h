// Text for the W functions: the window's own texts are Windows-1251; file and port names, the
// design's font names and the system's error words are UTF-8, as everywhere in the program.
#pragma once

#include <string>
#include <string_view>

namespace vexor::win32 {

// Decoded exactly as the POSIX build decodes it (0x98, which has no character, becomes U+FFFD).
std::wstring WideFromCp1251(std::string_view text);
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace vexor::win32
