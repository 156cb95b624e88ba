// The program's own window classes: registered once, and the window procedure that hands a
// top-level window's messages to the C++ object that made it.
#pragma once

#include <windows.h>

namespace vexor::win32 {

// Registers class `name` the first time it is asked for; later calls (a second window of the
// same kind, a test making many) find it there. `background` and `icon` may be null.
void RegisterWindowClass(const wchar_t* name, WNDPROC proc, HBRUSH background = nullptr,
                         HICON icon = nullptr);

// The window procedure of a window made with CreateWindowExW(..., lpParam = owner): the owner
// learns its window at WM_NCCREATE (owner->hwnd_), and every message after that goes to
// owner->Handle(message, wParam, lParam), until the last, WM_NCDESTROY, on which the window
// forgets the owner and the owner the window. Messages before the first, after the last or
// while the owner has let go of its window (GWLP_USERDATA cleared) go to the system's default.
// An owner befriends OwnerWindowProc<Owner>.
template <typename Owner>
LRESULT CALLBACK OwnerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    owner->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* owner = reinterpret_cast<Owner*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (owner == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    owner->hwnd_ = nullptr;
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return owner->Handle(message, wParam, lParam);
}

}  // namespace vexor::win32
