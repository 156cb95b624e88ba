// TForm1's operator actions on Win32, forwarded to the controller, and the window's side of what
// the controller asks of its view: the port list and the message queue.
#include "FormDesign.h"
#include "Win32Form1.h"
#include "Win32WideText.h"

namespace vexor::win32 {

void TForm1::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  if (id == ControlId(design::Control::Button1)) controller_.Button1Click();
  if (id == ControlId(design::Control::btTst)) controller_.btTstClick();
  if (id == ControlId(design::Control::btAsk)) controller_.btAskClick();
}

void TForm1::ClearPorts() {
  radio_.Clear();
}

void TForm1::AddPort(const std::string& name) {
  radio_.Add(WideFromUtf8(name));
}

std::vector<std::string> TForm1::Ports() const {
  std::vector<std::string> names;
  for (const std::wstring& item : radio_.Items()) names.push_back(Utf8FromWide(item));
  return names;
}

void TForm1::SelectPort(int index) {
  radio_.SetItemIndex(index);
}

bool TForm1::PortListShown() const {
  // The list's own flag, not IsWindowVisible: it counts as shown until the port choice hides
  // it, whether or not the window itself is on screen yet.
  return (::GetWindowLongW(radio_.Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TForm1::ShowPortList(bool shown) {
  ::ShowWindow(radio_.Handle(), shown ? SW_SHOWNA : SW_HIDE);
}

void TForm1::ProcessEvents() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Left for the program's own loop, which ends on it.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace vexor::win32
