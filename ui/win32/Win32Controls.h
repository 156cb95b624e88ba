// The window's plain controls on Win32 that the system has no class for: the panel (a raised
// bevel with its text centred, which passes its children's news on to the main window) and the
// radio group (a framed column of radio buttons made from a list of items). Fonts as designed.
//
// UI thread only, like every window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "FormDesign.h"

namespace vexor::win32 {

// The designed font: family, character height in pixels, weight and character set. Deleted with
// the object.
class DesignFont {
 public:
  explicit DesignFont(const design::FontDesign& font);
  ~DesignFont();
  DesignFont(const DesignFont&) = delete;
  DesignFont& operator=(const DesignFont&) = delete;
  HFONT Handle() const { return handle_; }

 private:
  HFONT handle_;
};

// Class "TPanel": a raised one-pixel bevel over the button face with its window text centred in
// the window's font. Commands, notifications and colour requests of its children go on to the
// top-level window, where the handlers are.
HWND CreatePanel(HWND parent, int id, RECT bounds, std::wstring_view text);

// Moves a top-level window to the middle of the screen's work area, its size kept.
void CentreOnWorkArea(HWND window);

// Control ids of the radio group's items: kFirstItemId + index.
inline constexpr int kFirstItemId = 1000;

class TRadioGroup {
 public:
  using ClickHandler = std::function<void(const std::wstring& item)>;

  TRadioGroup() = default;
  ~TRadioGroup();
  TRadioGroup(const TRadioGroup&) = delete;
  TRadioGroup& operator=(const TRadioGroup&) = delete;

  // Class "TRadioGroup", no caption. onClick hears each selection of an item, the operator's
  // click and SetItemIndex alike.
  void Create(HWND parent, int id, RECT bounds, HFONT font, ClickHandler onClick);
  HWND Handle() const { return hwnd_; }

  const std::vector<std::wstring>& Items() const { return items_; }
  void Clear();
  void Add(const std::wstring& item);
  int ItemIndex() const { return itemIndex_; }
  // Selects an item as a click would: onClick runs before this returns when the selection
  // changes to an item. -1 or an index out of range selects nothing and fires nothing.
  void SetItemIndex(int index);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void RebuildButtons();
  void Paint(HDC dc) const;

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  ClickHandler onClick_;
  std::vector<std::wstring> items_;
  std::vector<HWND> buttons_;
  int itemIndex_ = -1;
};

}  // namespace vexor::win32
