#include "Win32Log.h"

#include <algorithm>

#include "FormDesign.h"

namespace vexor::win32 {
namespace {

constexpr std::wstring_view kLineBreak = L"\r\n";

// The edit control takes its text as one NUL-terminated string, so a NUL inside a line would cut
// off the rest of the batch; it is shown as the replacement character instead.
std::wstring Shown(std::wstring line) {
  for (wchar_t& c : line) {
    if (c == L'\0') c = 0xFFFD;
  }
  return line;
}

// The lengths of text's lines, each with the line break before it (none before the first when
// `first` is true).
void AddLineLengths(std::wstring_view text, bool first, std::deque<std::size_t>& lengths) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(kLineBreak, start);
    const std::size_t length = (end == std::wstring_view::npos ? text.size() : end) - start;
    lengths.push_back(length + (first ? 0 : kLineBreak.size()));
    first = false;
    if (end == std::wstring_view::npos) return;
    start = end + kLineBreak.size();
  }
}

struct Selection {
  DWORD start = 0;
  DWORD end = 0;
};

Selection SelectionOf(HWND edit) {
  Selection selection;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selection.start),
                 reinterpret_cast<LPARAM>(&selection.end));
  return selection;
}

}  // namespace

void LogBox::Attach(HWND edit, HWND owner, UINT flushMessage) {
  edit_ = edit;
  owner_ = owner;
  flushMessage_ = flushMessage;
  // A multi-line edit holds 32K characters by default; the log's lines need more room.
  ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
  CountLinesOfTheText();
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
    if (!lines.empty()) lines += kLineBreak;
    lines += line;
  }
  pending_.clear();
  Write(lines);
}

int LogBox::LineCount() const {
  return static_cast<int>(lineLengths_.size());
}

// The operator may type into the log: then the lines are counted again from the text itself.
void LogBox::CountLinesOfTheText() {
  lineLengths_.clear();
  const int length = ::GetWindowTextLengthW(edit_);
  if (length > 0) {
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(edit_, text.data(), length + 1)));
    AddLineLengths(text, true, lineLengths_);
  }
  ::SendMessageW(edit_, EM_SETMODIFY, FALSE, 0);
}

// Whether the last line is in view (or the whole text fits): then new lines are followed.
bool LogBox::ShowsTheEnd() const {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  if (!::GetScrollInfo(edit_, SB_VERT, &info) || info.nPage == 0) return true;
  return info.nPos + static_cast<int>(info.nPage) > info.nMax;
}

// The oldest lines over the cap go; the number of characters cut off.
std::size_t LogBox::CutOldestLines() {
  std::size_t cut = 0;
  while (lineLengths_.size() > static_cast<std::size_t>(design::kLogLineLimit)) {
    cut += lineLengths_.front();
    lineLengths_.pop_front();
  }
  if (cut == 0) return 0;
  // The line that is first now loses the line break before it, which went with the cut.
  cut += kLineBreak.size();
  lineLengths_.front() -= kLineBreak.size();
  ::SendMessageW(edit_, EM_SETSEL, 0, static_cast<LPARAM>(cut));
  ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  return cut;
}

void LogBox::Write(const std::wstring& lines) {
  if (::SendMessageW(edit_, EM_GETMODIFY, 0, 0) != 0) CountLinesOfTheText();
  const bool follow = ShowsTheEnd();
  const int firstShown = static_cast<int>(::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0));
  const auto firstShownAt =
      static_cast<std::size_t>(::SendMessageW(edit_, EM_LINEINDEX, firstShown, 0));
  Selection selection = SelectionOf(edit_);

  ::SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
  const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit_));
  const bool empty = end == 0;
  const std::wstring text = empty ? lines : std::wstring(kLineBreak) + lines;
  ::SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
  ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  AddLineLengths(lines, empty, lineLengths_);
  const std::size_t cut = CutOldestLines();

  // The selection stays on the text it held (what was cut off is gone from it); a bare caret at
  // the end moves on with the end.
  const bool caretAtEnd = selection.start == end && selection.end == end;
  const auto newEnd = static_cast<DWORD>(::GetWindowTextLengthW(edit_));
  auto moved = [cut](DWORD at) { return at > cut ? static_cast<DWORD>(at - cut) : DWORD{0}; };
  selection = caretAtEnd ? Selection{newEnd, newEnd}
                         : Selection{moved(selection.start), moved(selection.end)};
  ::SendMessageW(edit_, EM_SETSEL, selection.start, static_cast<LPARAM>(selection.end));
  if (follow) {
    ::SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
  } else {
    // The text in view stays in view, moved up by the lines cut off above it.
    const std::size_t keptAt = firstShownAt > cut ? firstShownAt - cut : 0;
    const int line = static_cast<int>(::SendMessageW(edit_, EM_LINEFROMCHAR, keptAt, 0));
    const int nowFirst = static_cast<int>(::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0));
    ::SendMessageW(edit_, EM_LINESCROLL, 0, line - nowFirst);
  }
  ::SendMessageW(edit_, EM_SETMODIFY, FALSE, 0);
  ::SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(edit_, nullptr, TRUE);
}

}  // namespace vexor::win32
