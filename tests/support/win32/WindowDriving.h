// What the tests' window drivers share: another program's window read and pressed from outside,
// as a person at the same desk would, with waits that poll until a condition holds.
#pragma once

#include <windows.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Win32WideText.h"

namespace vexor::testing {

// How long a message to another program's window may take before it counts as hung.
inline constexpr UINT kSendLimitMs = 5000;

// WM_GETTEXT, which other processes' controls (an edit's text is its own) answer too.
inline std::string TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendLimitMs,
                             &length)) {
    return {};
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, kSendLimitMs, &copied);
  text.resize(copied);
  return win32::Utf8FromWide(text);
}

inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "|") + part;
  return joined;
}

inline bool Press(HWND button) {
  DWORD_PTR ignored = 0;
  return button != nullptr && ::SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                                                     kSendLimitMs, &ignored) != 0;
}

// Polls `done` every 20 ms until it holds or `ms` have passed.
template <typename Condition>
bool WaitFor(int ms, Condition done) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(ms);
  for (;;) {
    if (done()) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
}

// What is left of a command line, blanks before it skipped.
inline std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

// A driver's life: one command a line from standard input, each answered by `run` with one
// line, until "quit" or the input ends. The desktop comes first: under Wine the first program
// that needs it starts the desktop process, which keeps that program's standard handles; a
// driver run with no input starts it and ends.
template <typename RunCommand>
int DriveFromInput(RunCommand run) {
  ::GetDesktopWindow();
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    std::cout << run(line) << std::endl;
  }
  return 0;
}

}  // namespace vexor::testing
