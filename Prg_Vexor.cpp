// Prg_Vexor: the updater's window. An optional first argument names a file carrying an image;
// without one the program's own executable carries it.
//
// Built with -DVEXOR_TRUSTED_KEYS=FILE it serves only images signed by those keys.
//
// VEXOR_SELECT_PORT=NAME chooses that port from the list once the window is up, exactly as the
// operator's click would; the demo and the tests use it to run the window without a mouse.
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "BuiltInTrust.h"
#include "CloseOnSignals.h"
#include "Unit_Vexor_prog.h"

int main(int argc, char* argv[]) {
  // Qt takes the options it knows (-style, -platform, -reverse...) out of argv; the image file
  // is chosen from the arguments as the program was given them, so a file named like one of
  // those options is still the image.
  const std::vector<std::string> given(argv, argv + argc);
  std::vector<const char*> untouched;
  for (const std::string& arg : given) untouched.push_back(arg.c_str());
  QApplication application(argc, argv);
  vexor::TForm1 Form1(static_cast<int>(untouched.size()), untouched.data(), {}, nullptr,
                      vexor::BuiltInImageTrust());
  vexor::CloseOnSignals closeOnSignals(Form1);
  Form1.show();
  QTimer::singleShot(0, &Form1, [&Form1] { Form1.SelectPortFromEnvironment(); });
  return application.exec();
}
