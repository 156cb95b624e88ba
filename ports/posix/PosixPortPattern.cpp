// Pattern entries on POSIX systems: glob(3), the shell's own rules, over the whole path.
#include <glob.h>

#include <algorithm>

#include "PortPattern.h"

namespace vexor::serial {

const char* const kPortPatternWildcards = "*?[";
const char* const kPathSeparators = "/";

std::vector<std::string> MatchPortPattern(const std::string& pattern) {
  glob_t found{};
  // GLOB_NOSORT: the order is ours (byte order), not the locale's collation.
  const int result = ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
  std::vector<std::string> paths;
  if (result == 0) paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  ::globfree(&found);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace vexor::serial
