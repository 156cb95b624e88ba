/*
 * Finds the running program's path through Linux's /proc link; empty when that fails.
 */
#include <unistd.h>

#include <climits>

#include "OwnPath.h"

namespace vexor {

std::string OwnExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  // readlink() adds no terminating null, so the length bounds the copy.
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace vexor
