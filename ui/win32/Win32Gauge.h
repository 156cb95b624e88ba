// TGauge on Win32: the window's progress display drawn with GDI, a pie or a horizontal bar with
// the percentage done written over it. The same arithmetic as the Qt gauge (GaugeGeometry.h) and
// the same picture: the bar fills left to right in the fore colour over the back colour; the pie,
// outlined, fills clockwise from 12 o'clock over the control's own colour (the button face);
// the text is centred in the window text colour; the border, when on, is one line.
//
// UI thread only, like every window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Display.h"

namespace vexor::win32 {

class TGauge {
 public:
  TGauge() = default;
  ~TGauge();
  TGauge(const TGauge&) = delete;
  TGauge& operator=(const TGauge&) = delete;

  // Makes the control as a hidden child of parent (class "TGauge").
  void Create(HWND parent, int id, RECT bounds, HFONT font);
  HWND Handle() const { return hwnd_; }

  GaugeKind Kind() const { return kind_; }
  void SetKind(GaugeKind kind);
  std::int32_t Progress() const { return progress_; }
  std::int32_t MaxValue() const { return max_; }
  void SetMaxValue(std::int32_t maximum);
  void SetProgress(std::int32_t progress);
  void SetShowText(bool show);
  void SetBorder(bool singleLine);
  void SetForeColor(Rgb color);
  void SetBackColor(Rgb color);
  int PercentDone() const;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Changed() const;
  void Paint(HDC dc, RECT area) const;
  void PaintBar(HDC dc, RECT area) const;
  void PaintPie(HDC dc, RECT area) const;
  void PaintText(HDC dc, RECT area) const;

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  GaugeKind kind_ = GaugeKind::gkHorizontalBar;
  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t progress_ = 0;
  bool showText_ = true;
  bool border_ = true;
  Rgb fore_ = 0x000000;
  Rgb back_ = 0xFFFFFF;
};

// 0xRRGGBB as GDI takes it.
constexpr COLORREF ToColorRef(Rgb color) {
  return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

}  // namespace vexor::win32
