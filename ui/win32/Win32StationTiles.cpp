/*
 * Paints the slot tiles and the header with GDI and mirrors the same data as window text. Create
 * registers the class, makes the child window and stores the object's address in the window's user
 * data, where Proc finds it again. Show keeps a copy of the data, sets the window text and
 * invalidates the window; the drawing follows at WM_PAINT, from that copy, through an off-screen
 * bitmap. Create has to come before Place, and the object must stay at its address while its
 * window points to it.
 */
#include "Win32StationTiles.h"

#include <algorithm>
#include <functional>

#include "Win32Gauge.h"
#include "Win32StationLook.h"
#include "Win32WideText.h"
#include "Win32WindowClass.h"

namespace vexor::win32 {
namespace {

// A family every Windows has; under Wine fonts-liberation stands in with the same metrics.
constexpr wchar_t kFamily[] = L"Arial";

// The owner is stored only after CreateWindowExW returns, so the window procedure finds a null
// owner for messages sent during creation. The window is 1 by 1 pixel until Place sizes it.
HWND CreateChild(const wchar_t* windowClass, HWND parent, int id, void* owner) {
  HWND made = ::CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                                0, 1, 1, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  return made;
}

// GDI objects freed at the end of the scope that made them.
class Font {
 public:
  // A negative height asks GDI for the character height rather than the cell height. The floor of
  // 6 also keeps a tiny window from asking for height 0, which means GDI's default size.
  Font(int pixelHeight, bool bold)
      : handle_(::CreateFontW(-std::max(pixelHeight, 6), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                              FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                              kFamily)) {}
  ~Font() { ::DeleteObject(handle_); }
  // A copy would delete the same GDI handle twice.
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  HFONT Handle() const { return handle_; }

 private:
  HFONT handle_;
};

struct Brush {
  explicit Brush(Rgb color) : handle(::CreateSolidBrush(ToColorRef(color))) {}
  ~Brush() { ::DeleteObject(handle); }
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  HBRUSH handle;
};

// Text in `font` within `box`, as DrawTextW's flags say.
void Text(HDC dc, const std::string& utf8, const Font& font, RECT box, UINT flags) {
  // The old font goes back into the DC before returning, because the caller's Font deletes its
  // handle at scope end and must not do so while it is selected. DT_NOPREFIX draws an ampersand as
  // itself.
  const HGDIOBJ old = ::SelectObject(dc, font.Handle());
  const std::wstring text = WideFromUtf8(utf8);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, flags | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

// DT_VCENTER takes effect only together with DT_SINGLELINE.
constexpr UINT kOneLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

// Paints through a bitmap of the window's size, so a tile that changes many times a second
// does not flicker.
void PaintBuffered(HWND hwnd, const std::function<void(HDC, const RECT&)>& paint) {
  // BeginPaint and EndPaint must stay paired: they validate the window, and without them WM_PAINT
  // would keep coming.
  PAINTSTRUCT ps;
  const HDC screen = ::BeginPaint(hwnd, &ps);
  RECT area{};
  ::GetClientRect(hwnd, &area);
  const HDC memory = ::CreateCompatibleDC(screen);
  // Made compatible with the screen, not with the memory DC, whose initial bitmap is monochrome.
  // The minimum of 1 covers an empty client area.
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, std::max<LONG>(area.right, 1),
                                                  std::max<LONG>(area.bottom, 1));
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::SetBkMode(memory, TRANSPARENT);
  // The new bitmap's contents are undefined, so `paint` has to fill the whole area before drawing
  // on it.
  paint(memory, area);
  ::BitBlt(screen, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::EndPaint(hwnd, &ps);
}

// An empty text still takes up its line, so each text keeps a fixed line number for whoever reads
// the window text.
std::wstring Lines(std::initializer_list<const std::string*> texts) {
  std::string joined;
  bool first = true;
  for (const std::string* text : texts) {
    // A flag rather than joined.empty(): an empty first text must still be followed by its line
    // break.
    if (!first) joined += "\r\n";
    first = false;
    joined += *text;
  }
  return WideFromUtf8(joined);
}

// `Window` must be the very type whose address CreateChild stored, as the cast checks nothing.
// Null before that and after the destructor.
template <typename Window>
Window* OwnerOf(HWND hwnd) {
  return reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace

// percentText is included even when showBar is false and Paint leaves it out.
std::wstring TileWindowText(const StationTile& tile) {
  return Lines({&tile.label, &tile.port, &tile.state, &tile.percentText, &tile.elapsed,
                &tile.result, &tile.units});
}

std::wstring HeaderWindowText(const StationHeader& header) {
  return Lines({&header.title, &header.image, &header.workOrder, &header.operatorName,
                &header.counts, &header.yield, &header.rate, &header.left});
}

// ---- the tile

TileWindow::~TileWindow() {
  // The window is not destroyed here. With its user data cleared, a later WM_PAINT goes to the
  // default procedure instead of a dead object.
  if (hwnd_ != nullptr) {
    ::RemovePropW(hwnd_, kTileRoleProperty);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  }
}

void TileWindow::Create(HWND parent, int id) {
  RegisterWindowClass(kTileClass, Proc);
  hwnd_ = CreateChild(kTileClass, parent, id, this);
  Show(tile_);
}

// The role is stored plus one because role 0 would be a null property value, which GetPropW also
// returns for a property that is not there.
void TileWindow::Show(const StationTile& tile) {
  tile_ = tile;
  ::SetWindowTextW(hwnd_, TileWindowText(tile_).c_str());
  ::SetPropW(hwnd_, kTileRoleProperty,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(tile_.role) + 1));
  ::InvalidateRect(hwnd_, nullptr, FALSE);
}

void TileWindow::Place(int x, int y, int width, int height) {
  ::MoveWindow(hwnd_, x, y, width, height, TRUE);
}

LRESULT CALLBACK TileWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  TileWindow* self = OwnerOf<TileWindow>(hwnd);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT:
      // DefWindowProcW validates the window too, so a tile without an owner is not asked to paint
      // endlessly.
      if (self == nullptr) break;
      PaintBuffered(hwnd, [self](HDC dc, const RECT& area) { self->Paint(dc, area); });
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// From the top: the label (large) with the port at its right, the state in words, the bar and
// its percentage while programming, the elapsed time with the unit count at its right, the last
// result (two lines at most). Every size follows the tile's height, and its width where that is
// the tighter.
void TileWindow::Paint(HDC dc, const RECT& area) const {
  const TileColours colours = ColoursOf(tile_.role);
  const Brush back(colours.back);
  ::FillRect(dc, &area, back.handle);
  ::SetTextColor(dc, ToColorRef(colours.text));
  // The unit for every share below: a 400 by 200 tile gives 200, a 200 by 200 tile gives 150. At
  // 200 the pad is 12 and the rows take 48, 36, 26 and 24, so the result starts at 146 and ends at
  // 194.
  const int size = std::min<int>(area.bottom, area.right * 3 / 4);
  const int pad = std::max(6, size / 16);
  const Font labelFont(size * 19 / 100, true);
  const Font portFont(size / 10, false);
  const Font stateFont(size * 14 / 100, true);
  const Font detailFont(size * 9 / 100, false);
  const int right = area.right - pad;

  int y = pad;
  const int labelHeight = size * 24 / 100;
  Text(dc, tile_.label, labelFont, {pad, y, right, y + labelHeight}, kOneLine | DT_LEFT);
  // The port's box starts at the middle of the tile, so a long port name is cut there.
  Text(dc, tile_.port, portFont, {area.right / 2, y, right, y + labelHeight}, kOneLine | DT_RIGHT);
  y += labelHeight;

  const int stateHeight = size * 18 / 100;
  Text(dc, tile_.state, stateFont, {pad, y, right, y + stateHeight}, kOneLine | DT_LEFT);
  y += stateHeight;

  const int barHeight = size * 13 / 100;
  if (tile_.showBar) {
    const int percentWidth = size * 30 / 100;
    RECT bar{pad, y + barHeight / 6, right - percentWidth, y + barHeight - barHeight / 6};
    const Brush frame(colours.text);
    ::FrameRect(dc, &bar, frame.handle);
    RECT filled = bar;
    ::InflateRect(&filled, -2, -2);
    // Measured inside the frame: from 14 to 326 at 50 percent, the fill ends at 14 + 156 = 170.
    // The clamp keeps it within the frame for a percentage outside 0 to 100.
    filled.right = filled.left + (filled.right - filled.left) * std::clamp(tile_.percent, 0, 100) / 100;
    const Brush fill(colours.bar);
    if (filled.right > filled.left) ::FillRect(dc, &filled, fill.handle);
    Text(dc, tile_.percentText, stateFont, {right - percentWidth, y, right, y + barHeight},
         kOneLine | DT_RIGHT);
  }
  // Moves on even when no bar is drawn, so the rows below stay put when programming starts or
  // ends.
  y += barHeight;

  const int detailHeight = size * 12 / 100;
  Text(dc, tile_.elapsed, detailFont, {pad, y, right, y + detailHeight}, kOneLine | DT_LEFT);
  Text(dc, tile_.units, detailFont, {pad, y, right, y + detailHeight}, kOneLine | DT_RIGHT);
  y += detailHeight;

  // DT_EDITCONTROL leaves out a last line that would be only partly visible.
  Text(dc, tile_.result, detailFont, {pad, y, right, area.bottom - pad / 2},
       DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_LEFT);
}

// ---- the header

HeaderWindow::~HeaderWindow() {
  if (hwnd_ != nullptr) ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

void HeaderWindow::Create(HWND parent, int id) {
  RegisterWindowClass(kStationHeaderClass, Proc);
  hwnd_ = CreateChild(kStationHeaderClass, parent, id, this);
  Show(header_);
}

void HeaderWindow::Show(const StationHeader& header) {
  header_ = header;
  ::SetWindowTextW(hwnd_, HeaderWindowText(header_).c_str());
  ::InvalidateRect(hwnd_, nullptr, FALSE);
}

void HeaderWindow::Place(int x, int y, int width, int height) {
  ::MoveWindow(hwnd_, x, y, width, height, TRUE);
}

LRESULT CALLBACK HeaderWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HeaderWindow* self = OwnerOf<HeaderWindow>(hwnd);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (self == nullptr) break;
      PaintBuffered(hwnd, [self](HDC dc, const RECT& area) { self->Paint(dc, area); });
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The title with the quantity left at its right, large; below, the image; then the work order
// and the operator; then the counters.
void HeaderWindow::Paint(HDC dc, const RECT& area) const {
  const bool reached = header_.quantityReached;
  const Brush back(reached ? kHeaderReachedBack : kStationBack);
  ::FillRect(dc, &area, back.handle);
  ::SetTextColor(dc, ToColorRef(reached ? kHeaderReachedText : kHeaderText));
  const int pad = kTileGap;
  const int right = area.right - pad;
  const int titleHeight = area.bottom * 34 / 100;
  // The three lines below the title share what is left of the height after half a pad, so their
  // number is tied to the three entries in the loop below.
  const int lineHeight = (area.bottom - titleHeight - pad / 2) / 3;
  const Font titleFont(titleHeight * 80 / 100, true);
  const Font lineFont(lineHeight * 82 / 100, false);

  Text(dc, header_.left, titleFont, {pad, 0, right, titleHeight}, kOneLine | DT_RIGHT);
  // The quantity's width is measured with the title font selected, since the extent depends on the
  // DC's current font. The title's box then ends two pads before the quantity, and a long title
  // gets an ellipsis instead of running into it.
  SIZE leftSize{};
  {
    const HGDIOBJ old = ::SelectObject(dc, titleFont.Handle());
    const std::wstring left = WideFromUtf8(header_.left);
    ::GetTextExtentPoint32W(dc, left.c_str(), static_cast<int>(left.size()), &leftSize);
    ::SelectObject(dc, old);
  }
  Text(dc, header_.title, titleFont, {pad, 0, right - leftSize.cx - 2 * pad, titleHeight},
       kOneLine | DT_LEFT);

  // Empty parts bring no separator: a work order without an operator stands alone.
  const auto joined = [](std::initializer_list<const std::string*> parts) {
    std::string line;
    for (const std::string* part : parts) {
      if (!part->empty()) line += (line.empty() ? "" : "   ·   ") + *part;
    }
    return line;
  };
  int y = titleHeight;
  // A line that comes out empty still advances y, so the others keep their places.
  for (const std::string& line :
       {header_.image, joined({&header_.workOrder, &header_.operatorName}),
        joined({&header_.counts, &header_.yield, &header_.rate})}) {
    Text(dc, line, lineFont, {pad, y, right, y + lineHeight}, kOneLine | DT_LEFT);
    y += lineHeight;
  }
}

}  // namespace vexor::win32
