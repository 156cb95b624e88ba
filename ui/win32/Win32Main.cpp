// Prg_Vexor on Windows: the updater's window. An optional first argument names a file carrying
// an image; without one the program's own executable carries it.
//
// VEXOR_SELECT_PORT=NAME chooses that port from the list once the window is up, exactly as the
// operator's click would; the demo and the tests use it to run the window without a mouse.
#include <windows.h>
#include <commctrl.h>

#include "BuiltInTrust.h"
#include "Win32Form1.h"

int main(int argc, char* argv[]) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  vexor::win32::TForm1 Form1(argc, argv, vexor::BuiltInImageTrust());
  Form1.Show(SW_SHOWNORMAL);
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab and the arrow keys move between the controls, as in a dialog.
    if (::IsDialogMessageW(Form1.Handle(), &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
