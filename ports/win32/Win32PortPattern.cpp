// Pattern entries on Windows: FindFirstFile's wildcards (* and ?), in the last part of the path
// only, as everywhere on Windows; a match keeps the folder part as the entry wrote it.
#include <windows.h>

#include <algorithm>

#include "PortPattern.h"

namespace vexor::serial {

const char* const kPortPatternWildcards = "*?";
const char* const kPathSeparators = "\\/";

std::vector<std::string> MatchPortPattern(const std::string& pattern) {
  std::vector<std::string> paths;
  const std::size_t separator = pattern.find_last_of(kPathSeparators);
  const std::string folder =
      separator == std::string::npos ? std::string() : pattern.substr(0, separator + 1);
  WIN32_FIND_DATAA entry{};
  const HANDLE search = ::FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return paths;  // no match, or no such folder
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    paths.push_back(folder + name);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace vexor::serial
