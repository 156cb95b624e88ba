// The question the station window asks at start: the operator's name, kept for the session and
// written into every record. A small modal window (class "VexorOperatorName") over the station:
// a line to type into, OK (taken only with a name) and Cancel.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vexor::win32 {

inline constexpr wchar_t kOperatorNameClass[] = L"VexorOperatorName";
// The name's edit line, for the tests' driver; OK and Cancel are IDOK and IDCANCEL.
inline constexpr int kOperatorNameEditId = 1001;

// Asks until the operator gives a name (UTF-8, blanks around it taken off) or cancels (none).
// The owner is disabled meanwhile; its messages go on being handled.
std::optional<std::string> AskOperatorName(HWND owner);

}  // namespace vexor::win32
