#include "Win32Log.h"

#include "FormDesign.h"

namespace vexor::win32 {
namespace {

// The edit control takes its text as one NUL-terminated string, so a NUL inside a device line
// would cut off the rest of the batch; it is shown as the replacement character instead.
std::wstring Shown(std::wstring line) {
  for (wchar_t& c : line) {
    if (c == L'\0') c = 0xFFFD;
  }
  return line;
}

}  // namespace

void LogBox::Attach(HWND edit, HWND owner, UINT flushMessage) {
  edit_ = edit;
  owner_ = owner;
  flushMessage_ = flushMessage;
  // A multi-line edit holds 32K characters by default; the log's lines need more room.
  ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
}

void LogBox::Append(const std::wstring& line) {
  Flush();
  Write(Shown(line));
}

void LogBox::Queue(std::wstring line) {
  // Lines beyond the log's cap would be dropped by the next write anyway.
  if (pending_.size() >= static_cast<std::size_t>(design::kLogLineLimit)) pending_.pop_front();
  pending_.push_back(Shown(std::move(line)));
  if (flushAsked_) return;
  // Behind the lines already waiting: one flush takes them all.
  flushAsked_ = ::PostMessageW(owner_, flushMessage_, 0, 0) != FALSE;
  if (!flushAsked_) Flush();
}

void LogBox::Flush() {
  flushAsked_ = false;
  if (pending_.empty()) return;
  std::wstring lines;
  for (const std::wstring& line : pending_) {
    if (!lines.empty()) lines += L"\r\n";
    lines += line;
  }
  pending_.clear();
  Write(lines);
}

int LogBox::LineCount() const {
  return static_cast<int>(::SendMessageW(edit_, EM_GETLINECOUNT, 0, 0));
}

void LogBox::Write(const std::wstring& lines) {
  ::SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
  const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit_));
  const std::wstring text = end == 0 ? lines : L"\r\n" + lines;
  ::SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
  ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  // The oldest lines go: what stays is the newest kLogLineLimit.
  const int excess = LineCount() - design::kLogLineLimit;
  if (excess > 0) {
    const LRESULT cut = ::SendMessageW(edit_, EM_LINEINDEX, static_cast<WPARAM>(excess), 0);
    ::SendMessageW(edit_, EM_SETSEL, 0, cut);
    ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  }
  const auto newEnd = static_cast<WPARAM>(::GetWindowTextLengthW(edit_));
  ::SendMessageW(edit_, EM_SETSEL, newEnd, static_cast<LPARAM>(newEnd));
  ::SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
  ::SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
  ::InvalidateRect(edit_, nullptr, TRUE);
}

}  // namespace vexor::win32
