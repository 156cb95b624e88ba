#include <windows.h>

#include "OwnPath.h"

namespace vexor {

std::string OwnExecutablePath() {
  // Paths may be longer than MAX_PATH; the call says so only by filling the buffer to the brim.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};  // longer than any path Windows can have
    path.resize(path.size() * 2);
  }
}

}  // namespace vexor
