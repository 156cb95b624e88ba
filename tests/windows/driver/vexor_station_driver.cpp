// vexor-station-driver.exe: drives the station window from outside, as the operator at the
// fixture would, for the tests under Wine. One command a line on standard input, answered with
// one line, "ok ..." or "error ...", texts in UTF-8:
//
//   wait-window MS             the station window (class VexorStation) is up and visible
//   caption                    its caption
//   operator MS NAME           the operator's question is up: types NAME, presses OK, and
//                              the question goes
//   header                     the header's lines, joined by '|'
//   wait-header MS TEXT        until a line of the header is TEXT
//   tiles                      every tile: its lines and its colour role, tiles joined by '#'
//   wait-tile MS PORT STATE    until the tile showing PORT says STATE; that tile (as `tiles`)
//   tile PORT                  the tile showing PORT
//   save-bindings              presses "Save bindings"
//   close                      closes the window as its close button does
//   wait-box MS TITLE          a message box with that title is up; its text
//   box YES|NO|OK              presses that button of the box
//   wait-gone MS               until the window is gone
//   quit                       ends the driver
//
// A tile reads as its lines (label, port, state, percentage, elapsed time, result, units) and
// its role (idle, working, passed, failed), joined by '|'.
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "ChildControl.h"
#include "Win32OperatorName.h"
#include "Win32StationForm.h"
#include "Win32StationTiles.h"
#include "Win32WideText.h"
#include "WindowDriving.h"

namespace {

using namespace vexor::testing;
using vexor::win32::WideFromUtf8;

HWND gBox = nullptr;

HWND Station() {
  HWND window = ::FindWindowW(vexor::win32::kStationClass, nullptr);
  return window != nullptr && ::IsWindowVisible(window) ? window : nullptr;
}

// The tiles in slot order (their ids follow the slots).
std::vector<HWND> Tiles() {
  std::vector<HWND> tiles;
  HWND station = Station();
  if (station == nullptr) return tiles;
  for (int id = vexor::win32::kFirstTileId;; ++id) {
    HWND tile = ChildControl(station, id);
    if (tile == nullptr) break;
    tiles.push_back(tile);
  }
  return tiles;
}

std::string RoleOf(HWND tile) {
  static const char* const kRoles[] = {"idle", "working", "passed", "failed"};
  const auto value =
      reinterpret_cast<INT_PTR>(::GetPropW(tile, vexor::win32::kTileRoleProperty)) - 1;
  return value >= 0 && value < 4 ? kRoles[value] : "none";
}

std::string TileText(HWND tile) {
  return Joined(LinesOf(TextOf(tile))) + "|" + RoleOf(tile);
}

// The tile whose port line is `port`; nullptr when none shows it.
HWND TileOf(const std::string& port) {
  for (HWND tile : Tiles()) {
    const std::vector<std::string> lines = LinesOf(TextOf(tile));
    if (lines.size() > 1 && lines[1] == port) return tile;
  }
  return nullptr;
}

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  int ms = 0;
  if (command == "wait-window") {
    in >> ms;
    return WaitFor(ms, [] { return Station() != nullptr; }) ? "ok" : "error no window";
  }
  if (command == "caption") return "ok " + TextOf(Station());
  if (command == "operator") {
    in >> ms;
    const std::wstring name = WideFromUtf8(Rest(in));
    HWND question = nullptr;
    if (!WaitFor(ms, [&] {
          question = ::FindWindowW(vexor::win32::kOperatorNameClass, nullptr);
          return question != nullptr && ::IsWindowVisible(question);
        })) {
      return "error no operator question";
    }
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(::GetDlgItem(question, vexor::win32::kOperatorNameEditId), WM_SETTEXT,
                          0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_ABORTIFHUNG,
                          kSendLimitMs, &ignored);
    // OK is taken only with a name: it is enabled once the name is there.
    HWND ok = ::GetDlgItem(question, IDOK);
    if (!WaitFor(ms, [&] { return ::IsWindowEnabled(ok) != FALSE; })) {
      return "error OK stays disabled with the name typed";
    }
    if (!Press(ok)) return "error cannot press OK";
    return WaitFor(ms, [&] { return !::IsWindow(question) || !::IsWindowVisible(question); })
               ? "ok"
               : "error the question stays up after OK";
  }
  if (command == "header") {
    return "ok " + Joined(LinesOf(TextOf(ChildControl(Station(), vexor::win32::kStationHeaderId))));
  }
  if (command == "wait-header") {
    in >> ms;
    const std::string wanted = Rest(in);
    std::string last;
    const bool seen = WaitFor(ms, [&] {
      last = TextOf(ChildControl(Station(), vexor::win32::kStationHeaderId));
      for (const std::string& headerLine : LinesOf(last)) {
        if (headerLine == wanted) return true;
      }
      return false;
    });
    return seen ? "ok" : "error the header reads '" + Joined(LinesOf(last)) + "'";
  }
  if (command == "tiles") {
    std::string all;
    for (HWND tile : Tiles()) all += (all.empty() ? "" : "#") + TileText(tile);
    return "ok " + all;
  }
  if (command == "wait-tile") {
    std::string port, state;
    in >> ms >> port >> state;
    HWND tile = nullptr;
    const bool seen = WaitFor(ms, [&] {
      tile = TileOf(port);
      const std::vector<std::string> lines = LinesOf(TextOf(tile));
      return lines.size() > 2 && lines[2] == state;
    });
    if (seen) return "ok " + TileText(tile);
    return "error " + port + (tile == nullptr ? " shows on no tile" : ": " + TileText(tile));
  }
  if (command == "tile") {
    std::string port;
    in >> port;
    HWND tile = TileOf(port);
    return tile == nullptr ? "error " + port + " shows on no tile" : "ok " + TileText(tile);
  }
  if (command == "save-bindings") {
    // Posted: the press brings a box, which would hold a sent click until it is answered.
    HWND button = ChildControl(Station(), vexor::win32::kSaveBindingsId);
    return button != nullptr && ::PostMessageW(button, BM_CLICK, 0, 0) ? "ok"
                                                                       : "error no Save bindings";
  }
  if (command == "close") {
    return ::PostMessageW(Station(), WM_CLOSE, 0, 0) ? "ok" : "error no window";
  }
  if (command == "wait-box") {
    in >> ms;
    const std::wstring title = WideFromUtf8(Rest(in));
    if (!WaitFor(ms, [&] { return (gBox = ::FindWindowW(L"#32770", title.c_str())) != nullptr; })) {
      return "error no box";
    }
    // The box's message is its static text (id 0xFFFF).
    return "ok " + TextOf(::GetDlgItem(gBox, 0xFFFF));
  }
  if (command == "box") {
    std::string button;
    in >> button;
    const int id = button == "YES" ? IDYES : button == "NO" ? IDNO : IDOK;
    return Press(::GetDlgItem(gBox, id)) ? "ok" : "error no " + button;
  }
  if (command == "wait-gone") {
    in >> ms;
    return WaitFor(ms, [] { return ::FindWindowW(vexor::win32::kStationClass, nullptr) == nullptr; })
               ? "ok"
               : "error the window is still there";
  }
  return "error unknown command " + command;
}

}  // namespace

int main() {
  return DriveFromInput(Run);
}
