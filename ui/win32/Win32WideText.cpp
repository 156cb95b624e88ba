#include "Win32WideText.h"

#include "TextCodec.h"
#include "Win32Utf16.h"

namespace vexor::win32 {

std::wstring WideFromCp1251(std::string_view text) {
  // Through the shared codec, so both windows show the same characters for the same bytes.
  return WideFromUtf8(DecodeCp1251(text));
}

std::wstring WideFromUtf8(std::string_view text) {
  return Utf16FromUtf8(text);
}

std::string Utf8FromWide(std::wstring_view text) {
  return Utf8FromUtf16(text);
}

}  // namespace vexor::win32
