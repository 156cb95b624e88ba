#include "Win32ErrorText.h"

#include <windows.h>

#include <string_view>
#include <utility>

#include "Win32Utf16.h"

namespace vexor {
namespace {

// The message in UTF-8; empty when the system has no message for the code in that language.
std::string SystemMessage(DWORD code, DWORD language) {
  wchar_t buffer[2048];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, language, buffer, 2048, nullptr);
  return Utf8FromUtf16(std::wstring_view(buffer, length));
}

// "The system cannot find the file specified.\r\n" -> without the full stop and line end, so
// the text reads inside a sentence of ours.
std::string Trimmed(std::string text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
    text.pop_back();
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string Win32ErrorText(unsigned long code) {
  std::string message = SystemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // A Windows without the English messages has them in its own language.
  if (message.empty()) message = SystemMessage(code, 0);
  // Windows' own words for a code that older systems (and Wine) have none for.
  if (message.empty() && code == kErrorDirectoryNotSupported) {
    message = "An operation is not supported on a directory";
  }
  message = Trimmed(std::move(message));
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace vexor
