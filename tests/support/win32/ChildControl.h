// Finding one of a window's controls by its id, as the tests and the window driver read the
// form's texts.
#pragma once

#include <windows.h>

namespace vexor::testing {

// The child window of `parent` (at any depth) whose control id is `id`, or nullptr.
inline HWND ChildControl(HWND parent, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  ::EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(param);
        if (::GetDlgCtrlID(hwnd) != wanted->id) return TRUE;
        wanted->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace vexor::testing
