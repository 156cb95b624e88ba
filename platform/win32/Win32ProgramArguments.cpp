#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <memory>

#include "ProgramArguments.h"

namespace vexor {
namespace {

// UTF-16 to UTF-8; characters the conversion cannot take become U+FFFD.
std::string ToUtf8(const wchar_t* wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(length - 1));  // the terminating NUL
  return text;
}

}  // namespace

std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  std::vector<ProgramArgument> arguments;
  for (int i = 1; i < argc; ++i) {
    // The C runtime and the shell split the line by the same rules; should they ever disagree,
    // argv's own bytes are the better guess than a neighbour's text.
    const bool haveWide = wide && count == argc;
    arguments.push_back({haveWide ? ToUtf8(wide.get()[i]) : argv[i], argv[i]});
  }
  return arguments;
}

}  // namespace vexor
