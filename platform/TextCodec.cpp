// Windows-1251 <-> UTF-8 through the built-in table, the same on every system.
#include "TextCodec.h"

#include <algorithm>

#include "Cp1251Table.h"
#include "Utf8.h"

namespace vexor {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string DecodeCp1251(std::string_view text) {
  std::string out;
  // A guess at the size, not a limit: Cyrillic letters take two bytes in UTF-8, the euro sign
  // three.
  out.reserve(text.size() * 2);
  for (const char byte : text) {
    const std::optional<char32_t> character = cp1251::CharacterOf(static_cast<unsigned char>(byte));
    if (character) {
      out += Utf8Of(*character);
    } else {
      out += kReplacementCharacter;
    }
  }
  return out;
}

std::string EncodeCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    // Broken UTF-8 and a character without a Windows-1251 byte share the '?' branch; there at
    // least one byte is dropped, so the loop always ends.
    const std::optional<Utf8Character> character = NextUtf8Character(utf8);
    const std::optional<unsigned char> byte =
        character ? cp1251::ByteOf(character->point) : std::nullopt;
    if (byte) {
      out.push_back(static_cast<char>(*byte));
      utf8.remove_prefix(character->length);
    } else {
      out.push_back('?');
      utf8.remove_prefix(Utf8StandInLength(utf8));
    }
  }
  return out;
}

Cp1251Conversion ConvertToCp1251(std::string_view utf8) {
  Cp1251Conversion result;
  // Checking the whole text first is what lets the loop below dereference NextUtf8Character
  // without a test.
  result.firstNonUtf8 = FirstNonUtf8Byte(utf8);
  if (result.firstNonUtf8) return result;
  result.cp1251.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Character character = *NextUtf8Character(utf8);
    utf8.remove_prefix(character.length);
    if (const std::optional<unsigned char> byte = cp1251::ByteOf(character.point)) {
      result.cp1251.push_back(static_cast<char>(*byte));
    } else if (std::find(result.lacking.begin(), result.lacking.end(), character.point) ==
               result.lacking.end()) {
      result.lacking.push_back(character.point);
    }
  }
  return result;
}

}  // namespace vexor
