#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <memory>

#include "ProgramArguments.h"
#include "Win32Utf16.h"

namespace vexor {

std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  std::vector<ProgramArgument> arguments;
  for (int i = 1; i < argc; ++i) {
    // The C runtime and the shell split the line by the same rules; should they ever disagree,
    // argv's own bytes are the better guess than a neighbour's text.
    const bool haveWide = wide && count == argc;
    arguments.push_back({haveWide ? Utf8FromUtf16(wide.get()[i]) : argv[i], argv[i]});
  }
  return arguments;
}

}  // namespace vexor
