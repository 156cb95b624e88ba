// VEXOR_PORTS entries that are patterns ("/tmp/line/*", "/dev/serial/by-id/usb-*"): the ports a
// line station takes as they come, each a path that matches at the moment of the scan. Patterns
// are the system's own: glob(3) on POSIX systems (*, ? and [...] in any part of the path);
// FindFirstFile's * and ? on Windows, in the last part only. The matching sits in
// PosixPortPattern.cpp and Win32PortPattern.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexor::serial {

// Whether the entry holds a wildcard, so that it names the paths matching it now rather than
// itself.
bool IsPortPattern(std::string_view entry);

// The existing paths that match the pattern now (dangling links included: a port that has just
// gone may still be a link), in byte order; none when nothing matches or the folder cannot be
// read.
std::vector<std::string> MatchPortPattern(const std::string& pattern);

// Where a watcher learns that an entry's ports come and go.
struct EntryFolder {
  std::string folder;  // the folder whose names change when a port comes or goes
  bool exact = true;   // false: wildcards in the folder part too; the folder is only where they
                       // start, and changes below it show only to a scan
};
// The folder of an entry, plain or pattern: its part up to the last separator ("." when it
// has none).
EntryFolder FolderOfEntry(std::string_view entry);

// The system's wildcards ("*?[" on POSIX systems, "*?" on Windows) and the characters that
// separate a path's parts ("/"; "\\/" on Windows), defined with the matching.
extern const char* const kPortPatternWildcards;
extern const char* const kPathSeparators;

}  // namespace vexor::serial
