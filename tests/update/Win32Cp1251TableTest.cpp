// The built-in Windows-1251 table against the system's own code page 1251 (MultiByteToWideChar and
// WideCharToMultiByte), which the programs no longer use.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Cp1251Table.h"
#include "Cp1251TableCheck.h"

namespace vexor {
namespace {

constexpr UINT kCp1251 = 1251;

std::wstring Utf16Of(char32_t point) {
  if (point < 0x10000) return std::wstring(1, static_cast<wchar_t>(point));
  const char32_t offset = point - 0x10000;
  return {static_cast<wchar_t>(0xD800 + (offset >> 10)),
          static_cast<wchar_t>(0xDC00 + (offset & 0x3FF))};
}

std::optional<char32_t> SystemDecode(unsigned char byte) {
  const char text = static_cast<char>(byte);
  wchar_t wide[4] = {};
  const int length =
      ::MultiByteToWideChar(kCp1251, MB_ERR_INVALID_CHARS, &text, 1, wide, std::size(wide));
  if (length != 1) return std::nullopt;
  return wide[0];
}

// Without best fit, so a character with no byte of its own is reported rather than written as a
// look-alike.
std::optional<std::string> SystemEncode(char32_t point) {
  const std::wstring wide = Utf16Of(point);
  char bytes[8] = {};
  BOOL usedDefault = FALSE;
  const int length = ::WideCharToMultiByte(kCp1251, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           static_cast<int>(wide.size()), bytes, sizeof bytes,
                                           nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  return std::string(bytes, static_cast<std::size_t>(length));
}

TEST(Cp1251TableTest, MatchesTheSystemCodePageForEveryByteAndCharacter) {
  const testing::SystemCp1251 system{SystemDecode, SystemEncode};
  // The system reads the unassigned 0x98 as the control character U+0098 and writes it back; the
  // table gives it no character (shown as U+FFFD) and U+0098 no byte, so a stored text never
  // holds a byte that stands for nothing.
  const testing::ByteDisagreement unassigned[] = {{0x98, U'\u0098', std::nullopt}};
  const testing::CharacterDisagreement noByte[] = {{U'\u0098', "\x98", std::nullopt}};
  testing::ExpectEveryByteAsTheSystemReadsIt(system, unassigned);
  testing::ExpectEveryCharacterAsTheSystemWritesIt(system, noByte);
}

}  // namespace
}  // namespace vexor
