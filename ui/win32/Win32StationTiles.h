// The station window's two kinds of child window on Win32: a slot's tile (class "VexorTile")
// and the header above the tiles (class "VexorStationHeader"). Each draws what the controller
// last gave it, in fonts that grow with its size, and keeps the same texts as its window text,
// one a line (a tile: label, port, state, percentage, elapsed time, result, units; the header:
// title, image, work order, operator, counts, yield, rate, quantity left), so that screen
// readers and the tests read what the operator sees. A tile also keeps its colour role as the
// window property kTileRoleProperty (the role's number plus one).
//
// UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "StationController.h"

namespace vexor::win32 {

inline constexpr wchar_t kTileClass[] = L"VexorTile";
inline constexpr wchar_t kStationHeaderClass[] = L"VexorStationHeader";
inline constexpr wchar_t kTileRoleProperty[] = L"VexorTileRole";

// The window texts, one line each, as the driver and screen readers read them.
std::wstring TileWindowText(const StationTile& tile);
std::wstring HeaderWindowText(const StationHeader& header);

class TileWindow {
 public:
  TileWindow() = default;
  ~TileWindow();
  TileWindow(const TileWindow&) = delete;
  TileWindow& operator=(const TileWindow&) = delete;

  void Create(HWND parent, int id);
  HWND Handle() const { return hwnd_; }
  void Show(const StationTile& tile);
  void Place(int x, int y, int width, int height);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc, const RECT& area) const;

  HWND hwnd_ = nullptr;
  StationTile tile_;
};

class HeaderWindow {
 public:
  HeaderWindow() = default;
  ~HeaderWindow();
  HeaderWindow(const HeaderWindow&) = delete;
  HeaderWindow& operator=(const HeaderWindow&) = delete;

  void Create(HWND parent, int id);
  HWND Handle() const { return hwnd_; }
  void Show(const StationHeader& header);
  void Place(int x, int y, int width, int height);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc, const RECT& area) const;

  HWND hwnd_ = nullptr;
  StationHeader header_;
};

}  // namespace vexor::win32
