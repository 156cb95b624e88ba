// Windows-1251 <-> UTF-8 for text shown to people. Bytes for the device never pass through here.
#pragma once

#include <string>
#include <string_view>

namespace vexor {

// Every Windows-1251 byte has a meaning except 0x98; that one becomes U+FFFD.
std::string DecodeCp1251(std::string_view text);

// Characters with no Windows-1251 form become '?'.
std::string EncodeCp1251(std::string_view utf8);

}  // namespace vexor
