#include <windows.h>

#include "OwnPath.h"
#include "Win32Utf16.h"

namespace vexor {

std::string OwnExecutablePath() {
  // In UTF-16: the ANSI form would lose every character the code page lacks. Paths may be
  // longer than MAX_PATH; the call says so only by filling the buffer to the brim.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return Utf8FromUtf16(path);
    }
    if (path.size() >= 32768) return {};  // longer than any path Windows can have
    path.resize(path.size() * 2);
  }
}

}  // namespace vexor
