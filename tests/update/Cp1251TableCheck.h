// The built-in Windows-1251 table held against a system's own conversion tables, both ways, so two
// implementations kept by others vouch for every byte. Where they differ on purpose the caller
// names the byte (or the character) and what each side says.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "Cp1251Table.h"
#include "TextCodec.h"
#include "Utf8.h"

namespace vexor::testing {

struct SystemCp1251 {
  // The character the system reads a byte as; nothing when it refuses the byte.
  std::function<std::optional<char32_t>(unsigned char)> decode;
  // The bytes the system writes a character as; nothing when it refuses the character.
  std::function<std::optional<std::string>(char32_t)> encode;
};

struct ByteDisagreement {
  unsigned char byte;
  std::optional<char32_t> system;
  std::optional<char32_t> table;
};

struct CharacterDisagreement {
  char32_t point;
  std::optional<std::string> system;
  std::optional<std::string> table;
};

inline std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

inline std::string CodePoint(std::optional<char32_t> point) {
  if (!point) return "nothing";
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(*point));
  return text;
}

// All 256 bytes: the table's character is the system's, except where listed; and the codec
// shows that character (U+FFFD where the table has none).
inline void ExpectEveryByteAsTheSystemReadsIt(const SystemCp1251& system,
                                              std::span<const ByteDisagreement> disagreements) {
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::optional<char32_t> table = cp1251::CharacterOf(byte);
    const std::optional<char32_t> theirs = system.decode(byte);
    const ByteDisagreement* listed = nullptr;
    for (const ByteDisagreement& d : disagreements) {
      if (d.byte == byte) listed = &d;
    }
    if (listed) {
      EXPECT_EQ(CodePoint(theirs), CodePoint(listed->system)) << "byte " << Hex(b);
      EXPECT_EQ(CodePoint(table), CodePoint(listed->table)) << "byte " << Hex(b);
    } else {
      EXPECT_EQ(CodePoint(table), CodePoint(theirs)) << "byte " << Hex(b);
    }
    const std::string shown = table ? Utf8Of(*table) : std::string("\xEF\xBF\xBD");
    EXPECT_EQ(DecodeCp1251(std::string(1, static_cast<char>(byte))), shown) << "byte " << Hex(b);
  }
}

// Every character of the Basic Multilingual Plane and a few beyond it: the table's byte is the
// system's, except where listed; and the codec writes that byte, or refuses the character by
// name.
inline void ExpectEveryCharacterAsTheSystemWritesIt(
    const SystemCp1251& system, std::span<const CharacterDisagreement> disagreements) {
  int compared = 0;
  for (char32_t point = 0; point <= 0x10FFFF; ++point) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;  // surrogates are no characters
    if (point > 0xFFFF && point % 0x1000 != 0) continue;
    const std::optional<unsigned char> byte = cp1251::ByteOf(point);
    const std::optional<std::string> table =
        byte ? std::optional(std::string(1, static_cast<char>(*byte))) : std::nullopt;
    const std::optional<std::string> theirs = system.encode(point);
    const CharacterDisagreement* listed = nullptr;
    for (const CharacterDisagreement& d : disagreements) {
      if (d.point == point) listed = &d;
    }
    const std::string where = CodePoint(point);
    auto byteText = [](const std::optional<std::string>& bytes) {
      if (!bytes) return std::string("nothing");
      std::string text = "\"";
      for (const char b : *bytes) text += Hex(static_cast<unsigned char>(b));
      return text + "\"";
    };
    if (listed) {
      EXPECT_EQ(byteText(theirs), byteText(listed->system)) << where;
      EXPECT_EQ(byteText(table), byteText(listed->table)) << where;
    } else if (byteText(table) != byteText(theirs)) {
      ADD_FAILURE() << where << ": table " << byteText(table) << ", system " << byteText(theirs);
    }
    const Cp1251Conversion converted = ConvertToCp1251(Utf8Of(point));
    if (table) {
      EXPECT_EQ(converted.cp1251, *table) << where;
    } else {
      EXPECT_EQ(converted.lacking, std::vector<char32_t>{point}) << where;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0xF000);
}

}  // namespace vexor::testing
