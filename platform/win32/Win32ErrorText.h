// The one place where a Windows error code (GetLastError) becomes words: the image file's
// reasons and the serial link's both come from here.
#pragma once

#include <string>

namespace vexor {

// "An operation is not supported on a directory" (a folder where a file or a port belongs);
// not in every SDK's headers.
inline constexpr unsigned long kErrorDirectoryNotSupported = 336;

// The system's message for the code, in UTF-8, without the trailing full stop and line end
// ("The system cannot find the file specified"); "error N" for a code the system has no words
// for. English where the system has it, since the sentences around it are English; otherwise
// the system's own language. Thread-safe.
std::string Win32ErrorText(unsigned long code);

}  // namespace vexor
