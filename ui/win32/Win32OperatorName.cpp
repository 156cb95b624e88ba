/*
 * Runs a small modal window that takes one line of text and hands it back trimmed, as UTF-8.
 * AskOperatorName builds the window and its controls, disables the owner and pumps messages itself
 * until Proc marks the shared Question as done. Proc finds that Question, which lives on
 * AskOperatorName's stack, through the window's GWLP_USERDATA. The pointer is set once the
 * controls exist and cleared before the window is destroyed, so Proc must expect to find none.
 */
#include "Win32OperatorName.h"

#include <algorithm>
#include <cwctype>

#include "StationTexts.h"
#include "Win32WideText.h"
#include "Win32WindowClass.h"

namespace vexor::win32 {
namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 170;
constexpr int kFontHeight = 20;

// The state shared by the modal loop and Proc. The name stays unset unless OK is taken with text,
// so Cancel and closing both come back as none.
struct Question {
  bool done = false;
  std::optional<std::string> name;
  HWND edit = nullptr;
  HWND ok = nullptr;
};

// The second search runs backwards, and base() turns its result into the position just after the
// last non-blank. Text of blanks alone is emptied by the first erase, which leaves the second
// nothing to do.
std::wstring Trimmed(std::wstring text) {
  const auto blank = [](wchar_t c) { return std::iswspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

std::wstring TextOf(HWND hwnd) {
  // One character more than the text, for the terminating null that GetWindowTextW writes: "Ann"
  // needs a buffer of 4, the call returns 3, and the resize drops the rest.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The question is answered. The modal loop sees it at its next message: one is posted, since
// an answer that came as a sent message (a click by another program) posts none itself.
void Answered(HWND hwnd, Question& question) {
  question.done = true;
  ::PostMessageW(hwnd, WM_NULL, 0, 0);
}

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* question = reinterpret_cast<Question*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // No Question is attached while the window and its controls are being created, nor while it is
  // destroyed.
  if (question == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == kOperatorNameEditId && HIWORD(wParam) == EN_CHANGE) {
        ::EnableWindow(question->ok, !Trimmed(TextOf(question->edit)).empty());
      } else if (id == IDOK) {
        const std::wstring name = Trimmed(TextOf(question->edit));
        // IDOK can arrive as a message whatever the button's state, so the name is checked again
        // here; with none the question stays open.
        if (name.empty()) return 0;
        question->name = Utf8FromWide(name);
        Answered(hwnd, *question);
      } else if (id == IDCANCEL) {
        Answered(hwnd, *question);
      }
      return 0;
    }
    // Handled here because DefWindowProcW would destroy the window at once, while the modal loop
    // still uses it. AskOperatorName destroys it after the loop.
    case WM_CLOSE:
      Answered(hwnd, *question);
      return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Centred over the owner.
POINT PlaceOver(HWND owner, int width, int height) {
  RECT over{};
  if (owner == nullptr || !::GetWindowRect(owner, &over)) {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  }
  // An owner from 100 to 1124 and a box 420 wide give 100 + (1024 - 420) / 2 = 402.
  return {over.left + (over.right - over.left - width) / 2,
          over.top + (over.bottom - over.top - height) / 2};
}

}  // namespace

std::optional<std::string> AskOperatorName(HWND owner) {
  RegisterWindowClass(kOperatorNameClass, Proc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // The two constants size the client area. The call moves the left and top edges below zero to
  // make room for the frame, so the window's size is the difference of the edges.
  RECT frame{0, 0, kWidth, kHeight};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const POINT at = PlaceOver(owner, width, height);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const std::wstring title = WideFromUtf8(station_text::kProgram);
  HWND window = ::CreateWindowExW(exStyle, kOperatorNameClass, title.c_str(), style, at.x, at.y,
                                  width, height, owner, nullptr, instance, nullptr);
  // Leaves before the owner is disabled, so there is nothing to undo.
  if (window == nullptr) return std::nullopt;
  const HFONT font = ::CreateFontW(-kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
  Question question;
  const auto child = [&](const wchar_t* windowClass, const std::wstring& text, DWORD childStyle,
                         int id, RECT box, DWORD childExStyle = 0) {
    HWND made = ::CreateWindowExW(childExStyle, windowClass, text.c_str(),
                                  WS_CHILD | WS_VISIBLE | childStyle, box.left, box.top,
                                  box.right - box.left, box.bottom - box.top, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                  nullptr);
    ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
  };
  child(L"STATIC", WideFromUtf8(station_text::kOperatorPrompt), SS_LEFT | SS_NOPREFIX, -1,
        {16, 16, kWidth - 16, 44});
  question.edit = child(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kOperatorNameEditId,
                        {16, 50, kWidth - 16, 84}, WS_EX_CLIENTEDGE);
  // Starts disabled because the edit line is empty; EN_CHANGE in Proc enables it once there is
  // more than blanks.
  question.ok = child(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON | WS_DISABLED, IDOK,
                      {kWidth - 232, kHeight - 52, kWidth - 128, kHeight - 16});
  child(L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
        {kWidth - 120, kHeight - 52, kWidth - 16, kHeight - 16});
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&question));

  if (owner != nullptr) ::EnableWindow(owner, FALSE);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetFocus(question.edit);
  MSG message{};
  bool quit = false;
  while (!question.done) {
    // Zero is WM_QUIT and -1 an error; either ends the question without a name. WM_QUIT has been
    // taken off the queue here, hence the post after the clean-up.
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    // Enter is OK, Escape Cancel, Tab moves between the parts.
    if (::IsDialogMessageW(window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // Before DestroyWindow: a disabled owner cannot be activated, and Windows would bring some other
  // window forward instead.
  if (owner != nullptr) ::EnableWindow(owner, TRUE);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  ::DestroyWindow(window);
  ::DeleteObject(font);
  if (owner != nullptr) ::SetForegroundWindow(owner);
  // The program's end, asked meanwhile, stays asked.
  if (quit) ::PostQuitMessage(static_cast<int>(message.wParam));
  return question.name;
}

}  // namespace vexor::win32
