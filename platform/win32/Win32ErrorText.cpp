#include "Win32ErrorText.h"

#include <windows.h>

#include <string_view>

namespace vexor {
namespace {

// The message as FormatMessageA wrote it, in the ANSI code page; empty when the system has no
// message for the code in that language.
std::string SystemMessage(DWORD code, DWORD language) {
  char buffer[2048];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, language, buffer, sizeof buffer, nullptr);
  return std::string(buffer, length);
}

// ANSI code page -> UTF-8, the encoding of every message this program prints or logs.
std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int wideLength =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wideLength <= 0) return text;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            wideLength) != wideLength) {
    return text;
  }
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return text;
  std::string utf8(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr,
                            nullptr) != length) {
    return text;
  }
  return utf8;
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
  message = Trimmed(AnsiToUtf8(message));
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace vexor
