// What a pattern entry is and where its ports appear; the matching itself is the system's.
#include "PortPattern.h"

namespace vexor::serial {

bool IsPortPattern(std::string_view entry) {
  return entry.find_first_of(kPortPatternWildcards) != std::string_view::npos;
}

EntryFolder FolderOfEntry(std::string_view entry) {
  const std::size_t wildcard = entry.find_first_of(kPortPatternWildcards);
  const std::size_t lastSeparator = entry.find_last_of(kPathSeparators);
  // A wildcard ahead of the last separator: the folders themselves vary, and only the part
  // ahead of the first of them is fixed.
  const bool exact = wildcard == std::string_view::npos ||
                     lastSeparator == std::string_view::npos || wildcard > lastSeparator;
  const std::string_view fixed = exact ? entry : entry.substr(0, wildcard);
  const std::size_t separator = fixed.find_last_of(kPathSeparators);
  if (separator == std::string_view::npos) return {std::string(1, '.'), exact};
  // The root keeps its separator.
  return {std::string(entry.substr(0, separator == 0 ? 1 : separator)), exact};
}

}  // namespace vexor::serial
