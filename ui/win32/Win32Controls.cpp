/*
 * Implements a panel and a radio group as custom window classes driven by window messages. The
 * panel keeps its font on the window itself and hands its children's messages to the root window.
 * The radio group keeps its state in a C++ object that its window finds through GWLP_USERDATA: a
 * click reaches Proc, becomes an index, and SetItemIndex updates the marks and calls the handler.
 * The item list is the model, and the buttons are destroyed and made again when it changes. Create
 * must come before Add for the items to get buttons at once.
 */
#include "Win32Controls.h"

#include <algorithm>

#include "Win32WideText.h"
#include "Win32WindowClass.h"

namespace vexor::win32 {
namespace {

constexpr wchar_t kPanelClass[] = L"TPanel";
constexpr wchar_t kRadioGroupClass[] = L"TRadioGroup";
// Where the radio buttons sit inside the group's frame (as in the Qt window's group).
constexpr int kSideMargin = 4;
constexpr int kBottomMargin = 5;

HFONT FontOf(HWND hwnd) {
  return reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
}

// Messages a container passes on, unchanged, to the window that handles them.
bool ForwardToTop(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    // Controls send these to their direct parent. The root's answer must travel back as well,
    // because for the colour requests it is the brush the child paints with.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      *result = ::SendMessageW(::GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT forwarded = 0;
  if (ForwardToTop(hwnd, message, wParam, lParam, &forwarded)) return forwarded;
  switch (message) {
    // DefWindowProcW keeps no font for a custom class, so the handle is stored as a window
    // property, which WM_GETFONT reads back.
    case WM_SETFONT:
      ::SetPropW(hwnd, L"TPanelFont", reinterpret_cast<HANDLE>(wParam));
      if (LOWORD(lParam)) ::InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(::GetPropW(hwnd, L"TPanelFont"));
    // The default procedure stores the text but does not repaint the client area, hence the
    // invalidation after it.
    case WM_SETTEXT: {
      const LRESULT done = ::DefWindowProcW(hwnd, message, wParam, lParam);
      ::InvalidateRect(hwnd, nullptr, TRUE);
      return done;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT area;
      ::GetClientRect(hwnd, &area);
      ::DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
      const int length = ::GetWindowTextLengthW(hwnd);
      if (length > 0) {
        // The extra element holds the terminating null, which GetWindowTextW counts in its buffer
        // size.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        ::GetWindowTextW(hwnd, text.data(), length + 1);
        HGDIOBJ old = ::SelectObject(dc, FontOf(hwnd));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::DrawTextW(dc, text.c_str(), length, &area,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ::SelectObject(dc, old);
      }
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    // A window must drop its properties before it is gone. Only the entry is removed; the font
    // still belongs to whoever set it.
    case WM_NCDESTROY:
      ::RemovePropW(hwnd, L"TPanelFont");
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

DesignFont::DesignFont(const design::FontDesign& font) {
  const std::wstring family = WideFromUtf8(font.family);
  // A negative height asks for the character height, as the design gives it.
  handle_ = ::CreateFontW(-font.pixelHeight, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE,
                          FALSE, FALSE, font.cyrillic ? RUSSIAN_CHARSET : DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, family.c_str());
}

// Windows given this handle by WM_SETFONT do not own it, so the object has to outlive their use of
// it.
DesignFont::~DesignFont() {
  if (handle_ != nullptr) ::DeleteObject(handle_);
}

void CentreOnWorkArea(HWND window) {
  RECT work{}, bounds{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::GetWindowRect(window, &bounds);
  // With a work area from 0 to 1040 and a window 600 high, the top lands at (1040 - 600) / 2 =
  // 220.
  const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CreatePanel(HWND parent, int id, RECT bounds, std::wstring_view text) {
  RegisterWindowClass(kPanelClass, PanelProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // A string_view need not end in a null, which CreateWindowExW requires, so the text is copied.
  const std::wstring caption(text);
  return ::CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, caption.c_str(),
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, bounds.left,
                           bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           ::GetModuleHandleW(nullptr), nullptr);
}

// The window is not destroyed here and may outlive the object. Clearing the pointer makes Proc
// fall back to default handling instead of calling into a dead object.
TRadioGroup::~TRadioGroup() {
  if (hwnd_ != nullptr) ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

void TRadioGroup::Create(HWND parent, int id, RECT bounds, HFONT font, ClickHandler onClick) {
  RegisterWindowClass(kRadioGroupClass, Proc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  font_ = font;
  onClick_ = std::move(onClick);
  // Messages sent during creation find no object pointer yet, so Proc leaves them to the default
  // procedure.
  hwnd_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kRadioGroupClass, L"",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, bounds.left, bounds.top,
                            bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void TRadioGroup::Clear() {
  items_.clear();
  itemIndex_ = -1;
  RebuildButtons();
}

// Appending leaves earlier indexes unchanged, so the selection stays on its item.
void TRadioGroup::Add(const std::wstring& item) {
  items_.push_back(item);
  RebuildButtons();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) {
    itemIndex_ = -1;
  } else if (index == itemIndex_) {
    // Choosing the selected item again leaves the marks alone and does not call the handler.
    return;
  } else {
    itemIndex_ = index;
  }
  // BS_RADIOBUTTON buttons do not check themselves when clicked, so each mark is set here from
  // itemIndex_.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    ::SendMessageW(buttons_[i], BM_SETCHECK,
                   static_cast<int>(i) == itemIndex_ ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // The new index and marks are in place before the handler runs. Its argument refers into items_,
  // so it is valid only until the list changes.
  if (itemIndex_ >= 0 && onClick_) onClick_(items_[static_cast<std::size_t>(itemIndex_)]);
}

void TRadioGroup::RebuildButtons() {
  for (HWND button : buttons_) ::DestroyWindow(button);
  buttons_.clear();
  if (items_.empty() || hwnd_ == nullptr) return;
  RECT area;
  ::GetClientRect(hwnd_, &area);
  HDC dc = ::GetDC(hwnd_);
  HGDIOBJ old = ::SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd_, dc);
  // One column: the rows share the height under the frame's top line evenly, the remainder
  // split above and below.
  const int count = static_cast<int>(items_.size());
  const int textHeight = metrics.tmHeight;
  // With a client height of 107, text height 16 and 3 items, 107 - 16 - 5 = 86 gives rows of 28
  // with remainder 2, so top is 16 + 1 + 1 = 18. The lower bound of count keeps each row at least
  // one pixel high.
  const int available = std::max(static_cast<int>(area.bottom) - textHeight - kBottomMargin, count);
  const int rowHeight = available / count;
  const int top = textHeight + 1 + (available % count) / 2;
  const int width = std::max(static_cast<int>(area.right) - 2 * kSideMargin - 2, 1);
  for (int i = 0; i < count; ++i) {
    HWND button = ::CreateWindowExW(
        0, L"BUTTON", items_[static_cast<std::size_t>(i)].c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_RADIOBUTTON, kSideMargin, top + i * rowHeight,
        width, rowHeight, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstItemId + i)),
        ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // The mark is restored directly, not through SetItemIndex, so a rebuild never calls the
    // handler.
    if (i == itemIndex_) ::SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
    buttons_.push_back(button);
  }
}

// The frame starts at half the text height and the buttons below the full height: for a height of
// 16, at 8 and from 17 on.
void TRadioGroup::Paint(HDC dc) const {
  RECT area;
  ::GetClientRect(hwnd_, &area);
  HGDIOBJ old = ::SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  // No caption: the etched frame's top line runs at half the text's height.
  area.top += metrics.tmHeight / 2;
  ::DrawEdge(dc, &area, EDGE_ETCHED, BF_RECT);
}

LRESULT CALLBACK TRadioGroup::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TRadioGroup*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (self != nullptr && HIWORD(wParam) == BN_CLICKED) {
        // Reverses the numbering from RebuildButtons: id 1002 becomes index 2.
        self->SetItemIndex(static_cast<int>(LOWORD(wParam)) - kFirstItemId);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ::SendMessageW(::GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      if (self != nullptr) self->Paint(dc);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace vexor::win32
