// Windows-1251 <-> UTF-8 with the system's code page tables. The results match the POSIX
// build's byte for byte: 0x98 has no character, and each character (or each broken UTF-8
// sequence) with no Windows-1251 form becomes one '?'.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "TextCodec.h"
#include "Utf8.h"

namespace vexor {
namespace {

constexpr UINT kCp1251 = 1251;
constexpr wchar_t kReplacement = 0xFFFD;

std::wstring Widen(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length <= 0 || ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), length) != length) {
    throw std::runtime_error("MultiByteToWideChar cannot convert from code page " +
                             std::to_string(codePage));
  }
  return wide;
}

std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length <= 0 || ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           text.data(), length, nullptr, nullptr) != length) {
    throw std::runtime_error("WideCharToMultiByte cannot convert to UTF-8");
  }
  return text;
}

// The system's Windows-1251 table turned round: character -> byte, 0x98 left out. Built from
// the table itself rather than with WideCharToMultiByte, which would hand out look-alikes
// ("best fit") or take U+0098 back to 0x98.
class EncodeTable {
 public:
  EncodeTable() {
    std::string every(256, '\0');
    for (int b = 0; b < 256; ++b) every[static_cast<std::size_t>(b)] = static_cast<char>(b);
    const std::wstring characters = Widen(kCp1251, every);
    for (std::size_t b = 0; b < characters.size(); ++b) {
      if (b != 0x98) bytes_.emplace(characters[b], static_cast<char>(b));
    }
  }
  // The byte for the character, if it has one.
  std::optional<char> Find(char32_t point) const {
    if (point > 0xFFFF) return std::nullopt;
    const auto it = bytes_.find(static_cast<wchar_t>(point));
    if (it == bytes_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<wchar_t, char> bytes_;
};

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

const EncodeTable& Cp1251Table() {
  static const EncodeTable table;  // built once, thread-safe
  return table;
}

}  // namespace

std::string DecodeCp1251(std::string_view text) {
  // One UTF-16 unit per byte: the table is single-byte.
  std::wstring wide = Widen(kCp1251, text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0x98) wide[i] = kReplacement;
  }
  return ToUtf8(wide);
}

std::string EncodeCp1251(std::string_view utf8) {
  const EncodeTable& table = Cp1251Table();
  // Walked here rather than by the system, so that what cannot convert costs exactly one '?'
  // (the lead byte and every continuation byte after it), as in the POSIX build.
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::optional<Utf8Character> character = NextUtf8Character(utf8);
    const std::optional<char> byte = character ? table.Find(character->point) : std::nullopt;
    if (byte) {
      out.push_back(*byte);
      utf8.remove_prefix(character->length);
      continue;
    }
    out.push_back('?');
    std::size_t skip = 1;
    while (skip < utf8.size() && IsContinuation(static_cast<unsigned char>(utf8[skip]))) ++skip;
    utf8.remove_prefix(skip);
  }
  return out;
}

Cp1251Conversion ConvertToCp1251(std::string_view utf8) {
  Cp1251Conversion result;
  result.firstNonUtf8 = FirstNonUtf8Byte(utf8);
  if (result.firstNonUtf8) return result;
  const EncodeTable& table = Cp1251Table();
  while (!utf8.empty()) {
    const Utf8Character character = *NextUtf8Character(utf8);
    utf8.remove_prefix(character.length);
    if (const std::optional<char> byte = table.Find(character.point)) {
      result.cp1251.push_back(*byte);
    } else if (std::find(result.lacking.begin(), result.lacking.end(), character.point) ==
               result.lacking.end()) {
      result.lacking.push_back(character.point);
    }
  }
  return result;
}

}  // namespace vexor
