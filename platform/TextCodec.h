// Windows-1251 <-> UTF-8 for text shown to people or typed by them. Bytes for the device never
// pass through here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexor {

// Every Windows-1251 byte has a meaning except 0x98; that one becomes U+FFFD.
std::string DecodeCp1251(std::string_view text);

// Characters with no Windows-1251 form become '?'. For text on its way to a person, where a
// stand-in does no harm.
std::string EncodeCp1251(std::string_view utf8);

// UTF-8 text in Windows-1251 with nothing lost, or why it cannot be.
struct Cp1251Conversion {
  std::string cp1251;                       // the text's bytes; whole only when Complete()
  std::vector<char32_t> lacking;            // characters Windows-1251 has no byte for, each
                                            // once, in the order they first appear
  std::optional<std::size_t> firstNonUtf8;  // offset of the first byte that is no UTF-8
  bool Complete() const { return lacking.empty() && !firstNonUtf8; }
};

// For text that is stored, where a stand-in would be a silent loss. Input that is not UTF-8
// throughout is not converted at all: only firstNonUtf8 is set. Thread-safe.
Cp1251Conversion ConvertToCp1251(std::string_view utf8);

}  // namespace vexor
