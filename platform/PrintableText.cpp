/*
 * Makes text printable byte by byte, with Windows-1251 decoded to UTF-8 before its controls are
 * escaped.
 */
#include "PrintableText.h"

#include <cstdio>

#include "TextCodec.h"

namespace vexor {

std::string EscapeControls(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (const char c : utf8) {
    // Where char is signed, 0xD0 would be negative and pass for a control below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

std::string PrintableText(std::string_view cp1251) {
  return EscapeControls(DecodeCp1251(cp1251));
}

}  // namespace vexor
