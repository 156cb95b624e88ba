// Memo1, the log, on Win32: a multi-line edit that wraps long lines and keeps the newest
// design::kLogLineLimit lines of the log (logical lines, however many screen lines each wraps
// to). Device lines arrive one message each and are appended in batches (one edit of the control
// per batch), so a device that floods the line leaves the window responsive; every other line
// flushes the batch first, so the log keeps the order of events. New lines leave the operator's
// selection alone, and the view follows them only when it was at the end already.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <string>

namespace vexor::win32 {

class LogBox {
 public:
  // The edit control's style: long lines wrap (a vertical scroll bar only, no ES_AUTOHSCROLL).
  static constexpr DWORD kStyle =
      WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_OEMCONVERT;

  // The edit control to append to, and the window and message that ask for a flush once the
  // messages waiting now are handled.
  void Attach(HWND edit, HWND owner, UINT flushMessage);

  // A line now (flushes the batch first).
  void Append(const std::wstring& line);
  // A device line, into the batch.
  void Queue(std::wstring line);
  // Writes the batch into the control.
  void Flush();

  // Lines of the log in the control (not the screen lines they wrap to).
  int LineCount() const;

 private:
  void Write(const std::wstring& lines);
  void CountLinesOfTheText();
  std::size_t CutOldestLines();
  bool ShowsTheEnd() const;

  HWND edit_ = nullptr;
  HWND owner_ = nullptr;
  UINT flushMessage_ = 0;
  std::deque<std::wstring> pending_;
  bool flushAsked_ = false;
  // The length of each line of the log in the control, the CR LF before it included (all but
  // the first line have one): what the cap cuts off, without reading the whole text back.
  std::deque<std::size_t> lineLengths_;
};

}  // namespace vexor::win32
