/*
 * Turns a typed description into the bytes to store, or throws with the reason. One conversion
 * reports both kinds of failure, and text that is not UTF-8 is refused before lacking characters
 * are considered.
 */
#include "DescriptionText.h"

#include <cstdio>

#include "TextCodec.h"
#include "Utf8.h"

namespace vexor::pack {
namespace {

// Control characters and the invisible ones that steer a terminal's layout (zero widths, line
// and paragraph separators, direction overrides) are named by number only.
bool ShowsHarmlessly(char32_t point) {
  const auto within = [point](char32_t low, char32_t high) {
    return point >= low && point <= high;
  };
  // Everything below 0xA0 fails, printable ASCII too: 'A' (0x41) would be named as U+0041 without
  // its glyph.
  return point >= 0xA0 && !within(0x200B, 0x200F) && !within(0x2028, 0x202E) &&
         !within(0x2060, 0x206F) && point != 0xFEFF;
}

std::string CodePointText(char32_t point) {
  // Four digits are a minimum, so 0x1F600 gives U+1F600; even eight digits fit.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(point));
  return text;
}

}  // namespace

std::string CharacterNames(const std::vector<char32_t>& points) {
  std::string names;
  for (char32_t point : points) {
    if (!names.empty()) names += ", ";
    names += CodePointText(point);
    if (ShowsHarmlessly(point)) names += " '" + Utf8Of(point) + "'";
  }
  return names;
}

std::string StoredDescription(std::string_view utf8) {
  Cp1251Conversion converted = ConvertToCp1251(utf8);
  if (converted.firstNonUtf8) {
    char byte[8];
    // Going through unsigned char prevents sign extension where char is signed: 0xE9 must print as
    // 0xE9, not 0xFFFFFFE9, which would overrun the format's room.
    std::snprintf(byte, sizeof byte, "0x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(utf8[*converted.firstNonUtf8])));
    throw DescriptionRefused("the description is not UTF-8 text (byte " + std::string(byte) +
                             " at offset " + std::to_string(*converted.firstNonUtf8) +
                             "); give bytes already in Windows-1251 with --raw-description");
  }
  if (!converted.lacking.empty()) {
    throw DescriptionRefused("the description has characters Windows-1251 lacks: " +
                             CharacterNames(converted.lacking));
  }
  return std::move(converted.cp1251);
}

}  // namespace vexor::pack
