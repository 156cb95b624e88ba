// Memo1, the log, on Win32: a multi-line edit that keeps the newest design::kLogLineLimit lines.
// Device lines arrive one message each and are appended in batches (one edit of the control
// per batch), so a device that floods the line leaves the window responsive; every other line
// flushes the batch first, so the log keeps the order of events.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <deque>
#include <string>

namespace vexor::win32 {

class LogBox {
 public:
  // The edit control to append to, and the window and message that ask for a flush once the
  // messages waiting now are handled.
  void Attach(HWND edit, HWND owner, UINT flushMessage);

  // A line now (flushes the batch first).
  void Append(const std::wstring& line);
  // A device line, into the batch.
  void Queue(std::wstring line);
  // Writes the batch into the control.
  void Flush();

  // Lines in the control.
  int LineCount() const;

 private:
  void Write(const std::wstring& lines);

  HWND edit_ = nullptr;
  HWND owner_ = nullptr;
  UINT flushMessage_ = 0;
  std::deque<std::wstring> pending_;
  bool flushAsked_ = false;
};

}  // namespace vexor::win32
