/*
 * Decodes and encodes UTF-8 by hand, with no locale or library behind it. NextUtf8Character is the
 * strict decoder, and FirstNonUtf8Byte steps through a text with it until it refuses.
 * Utf8StandInLength tells a caller how far to skip after such a refusal, and Utf8Of goes the other
 * way, trusting its caller for a valid code point.
 */
#include "Utf8.h"

namespace vexor {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

std::optional<Utf8Character> NextUtf8Character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Utf8Character{lead, 1};
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;  // below it the form is overlong
  // The lead byte's high bits give the length and its low bits start the point: D0 96 gives 0x10,
  // then 0x10 << 6 | 0x16 = U+0416.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    // A continuation byte with no lead (0x80 to 0xBF), or 0xF8 and above.
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(byte)) return std::nullopt;
    point = (point << 6) | (byte & 0x3F);
  }
  // Only the finished point shows these: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8Character{point, length};
}

std::size_t Utf8StandInLength(std::string_view text) {
  // The first byte counts unexamined, so a caller always advances: E2 82 41 gives 2 and leaves the
  // 'A'.
  std::size_t length = 1;
  while (length < text.size() && IsContinuation(static_cast<unsigned char>(text[length]))) {
    ++length;
  }
  return length;
}

std::optional<std::size_t> FirstNonUtf8Byte(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::optional<Utf8Character> character = NextUtf8Character(text.substr(offset));
    // This is where the broken sequence starts, not the byte inside it that broke it.
    if (!character) return offset;
    offset += character->length;
  }
  return std::nullopt;
}

std::string Utf8Of(char32_t point) {
  std::string out;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

}  // namespace vexor
