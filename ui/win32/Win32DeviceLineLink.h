// The open port as the Win32 window uses it: the real serial link, with each line the receiver
// assembles posted to the window as WM_DEVICE_LINE (WM_USER + 42). The message's lParam is a
// heap std::string whose ownership passes with the message: the window's handler takes it
// (TakeDeviceLine) and frees it. Losses of the port still reach the session's own callback.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "PortLink.h"

namespace vexor::win32 {

inline constexpr UINT WM_DEVICE_LINE = WM_USER + 42;

// Wraps `inner` so its lines go to `window` as WM_DEVICE_LINE.
std::unique_ptr<PortLink> PostLinesTo(HWND window, std::unique_ptr<PortLink> inner);

// The line a WM_DEVICE_LINE message carries, now owned by the caller.
std::unique_ptr<std::string> TakeDeviceLine(LPARAM lParam);

}  // namespace vexor::win32
