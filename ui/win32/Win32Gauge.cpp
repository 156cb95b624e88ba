/*
 * Draws a progress gauge as a child window, either a bar or a pie, with the percentage optionally
 * written on top. Create registers the window class, makes the window and stores the object's
 * pointer in the window's user data, where Proc looks it up. The setters only store a value and
 * mark the window for repainting; drawing happens later, when WM_PAINT reaches Proc and Paint
 * picks the shape. Progress and range are kept as plain numbers, and widths, sweeps and
 * percentages are worked out from them at each paint.
 */
#include "Win32Gauge.h"

#include <cmath>
#include <numbers>
#include <string>

#include "GaugeGeometry.h"

namespace vexor::win32 {
namespace {

constexpr wchar_t kClassName[] = L"TGauge";

// The static initialiser runs on the first call only, so further gauges reuse the class.
void RegisterGaugeClass(WNDPROC proc) {
  static const bool registered = [proc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

// GDI objects freed at the end of the scope that made them.
struct Brush {
  explicit Brush(COLORREF color) : handle(::CreateSolidBrush(color)) {}
  ~Brush() { ::DeleteObject(handle); }
  HBRUSH handle;
};

}  // namespace

// The window itself is not destroyed here: it goes with its parent. Clearing the pointer makes
// Proc skip Paint if the window outlives this object.
TGauge::~TGauge() {
  if (hwnd_ != nullptr) ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

void TGauge::Create(HWND parent, int id, RECT bounds, HFONT font) {
  RegisterGaugeClass(Proc);
  // The font is borrowed: the caller must keep it alive while the gauge can paint, and frees it.
  font_ = font;
  hwnd_ = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, bounds.left,
                            bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Several changes in a row merge into one WM_PAINT. The null check matters because InvalidateRect
// with a null window would invalidate every window on the screen.
void TGauge::Changed() const {
  if (hwnd_ != nullptr) ::InvalidateRect(hwnd_, nullptr, FALSE);
}

void TGauge::SetKind(GaugeKind kind) {
  kind_ = kind;
  Changed();
}

void TGauge::SetMaxValue(std::int32_t maximum) {
  max_ = maximum;
  // The stored progress is clamped again because the new maximum may lie below it.
  progress_ = gauge::ClampProgress(progress_, min_, max_);
  Changed();
}

void TGauge::SetProgress(std::int32_t progress) {
  progress_ = gauge::ClampProgress(progress, min_, max_);
  Changed();
}

void TGauge::SetShowText(bool show) {
  showText_ = show;
  Changed();
}

void TGauge::SetBorder(bool singleLine) {
  border_ = singleLine;
  Changed();
}

void TGauge::SetForeColor(Rgb color) {
  fore_ = color;
  Changed();
}

void TGauge::SetBackColor(Rgb color) {
  back_ = color;
  Changed();
}

int TGauge::PercentDone() const {
  return gauge::PercentDone(progress_, min_, max_);
}

LRESULT CALLBACK TGauge::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TGauge*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the whole area is painted at once, off screen: no flicker
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT area;
      ::GetClientRect(hwnd, &area);
      // Drawn into a bitmap first and copied in one go, so the pie never shows half drawn.
      HDC memory = ::CreateCompatibleDC(dc);
      // Made from the window's DC, since a fresh memory DC holds a monochrome bitmap and would
      // give a bitmap without colour.
      HBITMAP bitmap = ::CreateCompatibleBitmap(dc, area.right, area.bottom);
      HGDIOBJ old = ::SelectObject(memory, bitmap);
      if (self != nullptr) self->Paint(memory, area);
      ::BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
      ::SelectObject(memory, old);
      ::DeleteObject(bitmap);
      ::DeleteDC(memory);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void TGauge::Paint(HDC dc, RECT area) const {
  // The border is the whole area filled, then covered by the gauge one pixel further in: a 100 by
  // 20 area leaves 98 by 18 for the bar or pie and the text.
  if (border_) {
    Brush frame(::GetSysColor(COLOR_WINDOWTEXT));
    ::FillRect(dc, &area, frame.handle);
    ::InflateRect(&area, -1, -1);
  }
  if (kind_ == GaugeKind::gkPie) {
    PaintPie(dc, area);
  } else {
    PaintBar(dc, area);
  }
  if (showText_) PaintText(dc, area);
}

void TGauge::PaintBar(HDC dc, RECT area) const {
  Brush back(ToColorRef(back_));
  ::FillRect(dc, &area, back.handle);
  const int filled = gauge::FilledWidth(progress_, min_, max_, area.right - area.left);
  if (filled <= 0) return;
  // FillRect leaves out the right edge, so left 1 and filled 30 paint columns 1 to 30.
  RECT done = {area.left, area.top, area.left + filled, area.bottom};
  Brush fore(ToColorRef(fore_));
  ::FillRect(dc, &done, fore.handle);
}

void TGauge::PaintPie(HDC dc, RECT area) const {
  Brush face(::GetSysColor(COLOR_BTNFACE));
  ::FillRect(dc, &area, face.handle);
  // This pen stays selected for both shapes, so the slice's straight edges are outlined as well as
  // the circle.
  HPEN outline = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ oldPen = ::SelectObject(dc, outline);
  {
    // The old brush is selected back before the scope ends, because GDI cannot delete a brush that
    // is still selected.
    Brush back(ToColorRef(back_));
    HGDIOBJ oldBrush = ::SelectObject(dc, back.handle);
    ::Ellipse(dc, area.left, area.top, area.right, area.bottom);
    ::SelectObject(dc, oldBrush);
  }
  const std::int64_t sweep = gauge::PieSweep(progress_, min_, max_);
  if (sweep > 0) {
    Brush fore(ToColorRef(fore_));
    HGDIOBJ oldBrush = ::SelectObject(dc, fore.handle);
    if (sweep >= gauge::kFullTurn) {
      ::Ellipse(dc, area.left, area.top, area.right, area.bottom);
    } else {
      // The radials only give directions: from 12 o'clock clockwise to the sweep's end.
      const double cx = (area.left + area.right) / 2.0, cy = (area.top + area.bottom) / 2.0;
      const double angle = 2 * std::numbers::pi * static_cast<double>(sweep) / gauge::kFullTurn;
      // The end point lies far outside the circle so that rounding to whole pixels hardly turns
      // the radial. For a 100 by 100 area at the origin, reach is 800, and a quarter turn ends at
      // (850, 50), which is 3 o'clock.
      const double reach = 4.0 * (area.right - area.left + area.bottom - area.top);
      const int endX = static_cast<int>(std::lround(cx + reach * std::sin(angle)));
      // The cosine is subtracted because y grows downwards.
      const int endY = static_cast<int>(std::lround(cy - reach * std::cos(angle)));
      ::SetArcDirection(dc, AD_CLOCKWISE);
      ::Pie(dc, area.left, area.top, area.right, area.bottom, static_cast<int>(std::lround(cx)),
            area.top - 1, endX, endY);
    }
    ::SelectObject(dc, oldBrush);
  }
  ::SelectObject(dc, oldPen);
  ::DeleteObject(outline);
}

void TGauge::PaintText(HDC dc, RECT area) const {
  const std::wstring text = std::to_wstring(PercentDone()) + L"%";
  HGDIOBJ oldFont = ::SelectObject(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, oldFont);
}

}  // namespace vexor::win32
