// Whole files read and written the way vexor-pack makes its output: read at once, and written so
// that nothing half-written is ever left in the output's place.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexor {

// The file's every byte. Throws std::runtime_error("cannot read 'PATH': REASON"), the reason in
// the system's words (a folder, a missing file, a read error).
std::vector<char> ReadWholeFile(const std::string& path);

// Makes `bytes` the file at path, atomically: written to a temporary file beside it, flushed to
// the disk, then moved over path in one step, so path holds either its old bytes or all the new
// ones. The new file has modeOf's mode where the system has file modes (POSIX: the permission
// bits, so an executable stays executable; without modeOf, 0666 less the umask). Windows has
// none to keep: a program is one by its name, and the file gets the folder's permissions.
// Only a new file or a regular one is replaced: a folder, a link or a device node at path is
// refused by what it is, and left as it was. A stop signal (SIGINT, SIGTERM, SIGHUP, where the
// program has no handler of its own) during the write removes the temporary file.
// Throws std::runtime_error("cannot write 'PATH': REASON"), or "cannot read 'MODEOF': REASON"
// when modeOf cannot be looked at; the temporary file is gone either way.
void WriteFileAtomically(const std::string& path, std::span<const char> bytes,
                         const std::optional<std::string>& modeOf);

// Makes a new file at path holding `bytes`, flushed to the disk; a file (or anything else)
// already at path is left alone and refused ("cannot write 'PATH': File exists"), so a key is
// never written over. ownerOnly: only the file's owner may read it, from the creation itself, so
// it is never readable by others even for a moment (POSIX mode 0600; on Windows an access list
// with the running user alone, nothing inherited from the folder). A failed write
// removes the file again. Throws std::runtime_error("cannot write 'PATH': REASON").
void WriteNewFile(const std::string& path, std::string_view bytes, bool ownerOnly);

// Adds `bytes` to the end of the file at path (made when missing) in one write, and flushes them
// to the disk before returning: a record appended so survives a crash or a power cut the moment
// this returns, and one cut short by either is at most the last. All or nothing: when the write
// fails (a full disk), the file is cut back to its length before the call. Other writers
// appending at the same time never interleave inside one call's bytes. A path that is no regular
// file (a FIFO, a device, a folder) is refused without waiting on it. Throws
// std::runtime_error("cannot append to 'PATH': REASON").
void AppendDurably(const std::string& path, std::string_view bytes);

// Whether AppendDurably could append to path: opens it as AppendDurably does (making it when
// missing) and closes it again. Throws what AppendDurably would.
void CheckAppendable(const std::string& path);

}  // namespace vexor
