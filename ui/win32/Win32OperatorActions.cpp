// TForm1's operator actions on Win32 (port choice, polls, Test, Ask) and the messages that bring
// the receiver's lines. The update itself is the session's; the window only forwards and shows.
#include "FormDesign.h"
#include "TextCodec.h"
#include "Texts.h"
#include "Win32DeviceLineLink.h"
#include "Win32Form1.h"
#include "Win32WideText.h"

namespace vexor::win32 {

void TForm1::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  if (id == ControlId(design::Control::Button1)) Button1Click();
  if (id == ControlId(design::Control::btTst)) btTstClick();
  if (id == ControlId(design::Control::btAsk)) btAskClick();
}

void TForm1::Button1Click() {
  FillPortList(true);
}

void TForm1::RadioGroup1Click(const std::wstring& portName) {
  // A second choice cannot happen through the hidden list; a repeated click must not open the
  // port twice.
  if (session_->PortOpen()) return;
  ::ShowWindow(radio_.Handle(), SW_HIDE);
  const std::string devicePath = serial::DevicePathOf(AnsiFromWide(portName));
  serial::PortError error;
  // The label is Windows-1251 text.
  if (!session_->ChoosePort(EncodeCp1251(Utf8FromWide(portName)), devicePath, &error)) {
    log_.Append(WideFromUtf8(error.message));
    BackToPortChoice();
  }
}

void TForm1::BackToPortChoice() {
  // The session has put the display back at step 1; the list comes back for another choice.
  // Unselected, so choosing the same port again is a new choice.
  radio_.SetItemIndex(-1);
  ::ShowWindow(radio_.Handle(), SW_SHOWNA);
}

void TForm1::Timer1Timer() {
  if (timerTick_) timerTick_();
}

void TForm1::btTstClick() {
  // The list's own flag, not IsWindowVisible: it counts as shown until the port choice hides
  // it, whether or not the window itself is on screen yet.
  if (::GetWindowLongW(radio_.Handle(), GWL_STYLE) & WS_VISIBLE) {
    const bool anyPort = !radio_.Items().empty();
    // Runs RadioGroup1Click exactly as the operator's click would; an empty list selects
    // nothing and no port is opened.
    radio_.SetItemIndex(static_cast<int>(radio_.Items().size()) - 1);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(10);
    // The last port would not open: the log says why and the list is back for another choice;
    // test mode with its frame sent nowhere would only mislead.
    if (anyPort && !session_->PortOpen()) return;
  }
  Obrab(design::kTestLine);
}

void TForm1::btAskClick() {
  session_->Ask();
}

LRESULT TForm1::WMDeviceLine(LPARAM lParam) {
  const std::unique_ptr<std::string> line = TakeDeviceLine(lParam);
  // Lines queued before the port closed belong to no update any more.
  if (session_->PortOpen()) session_->DeliverLine(*line);
  return 1;
}

void TForm1::SelectPortFromEnvironment() {
  const DWORD size = ::GetEnvironmentVariableW(L"VEXOR_SELECT_PORT", nullptr, 0);
  if (size == 0) return;
  std::wstring wanted(size, L'\0');
  wanted.resize(::GetEnvironmentVariableW(L"VEXOR_SELECT_PORT", wanted.data(), size));
  // A port that is not listed (gone or busy) leaves the choice to the operator.
  const auto& items = radio_.Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == wanted) {
      radio_.SetItemIndex(static_cast<int>(i));
      return;
    }
  }
}

}  // namespace vexor::win32
