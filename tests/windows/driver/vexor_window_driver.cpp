// vexor-window-driver.exe: drives the updater's window from outside, as a person at the desk
// would, for the tests under Wine. It reads one command a line on standard input and answers
// each with one line, "ok ..." or "error ...", texts in UTF-8:
//
//   wait-window MS          the window (class TForm1) is up and visible
//   caption                 the window's caption
//   client-size             WIDTHxHEIGHT of its client area
//   frame                   its frame's parts (caption, close, minimize, maximize, sizable)
//   centre-offset           DX,DY from the work area's centre to the window's
//   geometry NAME           X,Y,WIDTHxHEIGHT of a control within its parent
//   text NAME               a control's text (the log's whole text, lines joined by '|')
//   visible NAME            1 or 0
//   wait-text NAME MS TEXT  until the control's text is TEXT
//   wait-log MS TEXT        until a line of the log is TEXT
//   count-log PREFIX        LINES MATCHING: the log's lines, and those that begin with PREFIX
//   items                   the port list's items, joined by '|'
//   tab-order               the controls Tab visits from the first, joined by '|' (a port list
//                           item by its text)
//   click NAME              presses a button
//   click-item ITEM         clicks the port list's item ITEM
//   wait-box MS TITLE       a message box with that title is up; its text
//   box-ok                  presses the box's OK
//   close                   closes the window as its close button does
//   quit                    ends the driver
//
// NAME is a control's name from the design table (Panel1, Label1, Memo1, ...). Run with no
// input, it brings up the desktop and ends.
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ChildControl.h"
#include "FormDesign.h"
#include "Win32Controls.h"
#include "Win32Form1.h"
#include "Win32WideText.h"
#include "WindowDriving.h"

namespace {

using namespace vexor;
using vexor::win32::Utf8FromWide;
using vexor::win32::WideFromUtf8;
using namespace vexor::testing;

HWND gBox = nullptr;

HWND Form() {
  HWND form = ::FindWindowW(win32::kFormClass, nullptr);
  return form != nullptr && ::IsWindowVisible(form) ? form : nullptr;
}

HWND Control(const std::string& name) {
  HWND form = Form();
  if (form == nullptr) return nullptr;
  for (const design::ControlDesign& control : design::kControls) {
    if (control.name != name) continue;
    if (control.id == design::Control::Form1) return form;
    return testing::ChildControl(form, win32::ControlId(control.id));
  }
  return nullptr;
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Items() {
  std::vector<HWND> items;
  if (HWND list = Control("RadioGroup1")) {
    ::EnumChildWindows(list, CollectChild, reinterpret_cast<LPARAM>(&items));
  }
  return items;
}

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "wait-window") {
    int ms = 0;
    in >> ms;
    return WaitFor(ms, [] { return Form() != nullptr; }) ? "ok" : "error no window";
  }
  if (command == "caption") return "ok " + TextOf(Form());
  if (command == "client-size") {
    RECT area{};
    if (!::GetClientRect(Form(), &area)) return "error no window";
    return "ok " + std::to_string(area.right) + "x" + std::to_string(area.bottom);
  }
  if (command == "frame") {
    const LONG style = ::GetWindowLongW(Form(), GWL_STYLE);
    std::vector<std::string> parts;
    if ((style & WS_CAPTION) == WS_CAPTION) parts.push_back("caption");
    if (style & WS_SYSMENU) parts.push_back("close");
    if (style & WS_MINIMIZEBOX) parts.push_back("minimize");
    if (style & WS_MAXIMIZEBOX) parts.push_back("maximize");
    if (style & WS_THICKFRAME) parts.push_back("sizable");
    return "ok " + Joined(parts);
  }
  if (command == "centre-offset") {
    RECT work{}, window{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (!::GetWindowRect(Form(), &window)) return "error no window";
    const long dx = (window.left + window.right) / 2 - (work.left + work.right) / 2;
    const long dy = (window.top + window.bottom) / 2 - (work.top + work.bottom) / 2;
    return "ok " + std::to_string(dx) + "," + std::to_string(dy);
  }
  std::string name;
  if (command == "geometry") {
    in >> name;
    HWND control = Control(name);
    RECT bounds{};
    if (control == nullptr || !::GetWindowRect(control, &bounds)) return "error no " + name;
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&bounds), 2);
    return "ok " + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," +
           std::to_string(bounds.right - bounds.left) + "x" +
           std::to_string(bounds.bottom - bounds.top);
  }
  if (command == "text") {
    in >> name;
    HWND control = Control(name);
    if (control == nullptr) return "error no " + name;
    return "ok " + Joined(LinesOf(TextOf(control)));
  }
  if (command == "visible") {
    in >> name;
    HWND control = Control(name);
    if (control == nullptr) return "error no " + name;
    return (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) ? "ok 1" : "ok 0";
  }
  if (command == "wait-text") {
    int ms = 0;
    in >> name >> ms;
    const std::string wanted = Rest(in);
    std::string last;
    const bool seen = WaitFor(ms, [&] { return (last = TextOf(Control(name))) == wanted; });
    return seen ? "ok" : "error " + name + " reads '" + last + "'";
  }
  if (command == "wait-log") {
    int ms = 0;
    in >> ms;
    const std::string wanted = Rest(in);
    const bool seen = WaitFor(ms, [&] {
      for (const std::string& logLine : LinesOf(TextOf(Control("Memo1")))) {
        if (logLine == wanted) return true;
      }
      return false;
    });
    return seen ? "ok" : "error the log lacks '" + wanted + "'";
  }
  if (command == "count-log") {
    const std::string prefix = Rest(in);
    const std::vector<std::string> lines = LinesOf(TextOf(Control("Memo1")));
    std::size_t matching = 0;
    for (const std::string& logLine : lines) matching += logLine.rfind(prefix, 0) == 0 ? 1 : 0;
    return "ok " + std::to_string(lines.size()) + " " + std::to_string(matching);
  }
  if (command == "tab-order") {
    HWND form = Form();
    if (form == nullptr) return "error no window";
    std::vector<std::string> names;
    HWND first = ::GetNextDlgTabItem(form, nullptr, FALSE);
    for (HWND at = first; at != nullptr && names.size() < 50;) {
      const int id = ::GetDlgCtrlID(at);
      std::string stop = TextOf(at);
      for (const design::ControlDesign& control : design::kControls) {
        if (win32::ControlId(control.id) == id && ::GetParent(at) != Control("RadioGroup1")) {
          stop = control.name;
        }
      }
      names.push_back(stop);
      at = ::GetNextDlgTabItem(form, at, FALSE);
      if (at == first) break;
    }
    return "ok " + Joined(names);
  }
  if (command == "items") {
    std::vector<std::string> texts;
    for (HWND item : Items()) texts.push_back(TextOf(item));
    return "ok " + Joined(texts);
  }
  if (command == "click") {
    in >> name;
    return Press(Control(name)) ? "ok" : "error cannot press " + name;
  }
  if (command == "click-item") {
    const std::string wanted = Rest(in);
    for (HWND item : Items()) {
      if (TextOf(item) == wanted) return Press(item) ? "ok" : "error cannot click " + wanted;
    }
    return "error no item " + wanted;
  }
  if (command == "wait-box") {
    int ms = 0;
    in >> ms;
    const std::wstring title = WideFromUtf8(Rest(in));
    if (!WaitFor(ms, [&] { return (gBox = ::FindWindowW(L"#32770", title.c_str())) != nullptr; })) {
      return "error no box";
    }
    // The box's message is its static text (id 0xFFFF).
    return "ok " + TextOf(::GetDlgItem(gBox, 0xFFFF));
  }
  if (command == "box-ok") return Press(::GetDlgItem(gBox, IDOK)) ? "ok" : "error no OK";
  if (command == "close") {
    return ::PostMessageW(Form(), WM_CLOSE, 0, 0) ? "ok" : "error no window";
  }
  return "error unknown command " + command;
}

}  // namespace

int main() {
  return DriveFromInput(Run);
}
