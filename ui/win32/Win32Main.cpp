// Prg_Vexor on Windows: the updater's window. An optional first argument names a file carrying
// an image; without one the program's own executable carries it.
//
// VEXOR_SELECT_PORT=NAME chooses that port from the list once the window is up, exactly as the
// operator's click would; the demo and the tests use it to run the window without a mouse.
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "BuiltInTrust.h"
#include "ProgramArguments.h"
#include "Win32Form1.h"

int main(int argc, char* argv[]) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  // The arguments as UTF-8, the form every path takes inside the program: argv holds them in the
  // ANSI code page, which lacks most of the world's letters.
  std::vector<std::string> given{argc > 0 ? argv[0] : ""};
  for (vexor::ProgramArgument& argument : vexor::ProgramArguments(argc, argv)) {
    given.push_back(std::move(argument.utf8));
  }
  std::vector<const char*> utf8Argv;
  for (const std::string& arg : given) utf8Argv.push_back(arg.c_str());
  vexor::win32::TForm1 Form1(static_cast<int>(utf8Argv.size()), utf8Argv.data(), {},
                            vexor::BuiltInImageTrust());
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
