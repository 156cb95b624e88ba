// Prg_Vexor: the updater's window. An optional first argument names a file carrying an image;
// without one the program's own executable carries it.
//
// VEXOR_SELECT_PORT=NAME chooses that port from the list once the window is up, exactly as the
// operator's click would; the demo and the tests use it to run the window without a mouse.
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "CloseOnSignals.h"
#include "TRadioGroup.h"
#include "Unit_Vexor_prog.h"

namespace {

void SelectPortFromEnvironment(vexor::TForm1& form) {
  const QString wanted = qEnvironmentVariable("VEXOR_SELECT_PORT");
  if (wanted.isEmpty()) return;
  auto* list = form.findChild<vexor::TRadioGroup*>(QStringLiteral("RadioGroup1"));
  if (list == nullptr) return;
  // A port that is not listed (gone or busy) leaves the choice to the operator.
  const int index = static_cast<int>(list->Items().indexOf(wanted));
  if (index >= 0) list->SetItemIndex(index);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Qt takes the options it knows (-style, -platform, -reverse...) out of argv; the image file
  // is chosen from the arguments as the program was given them, so a file named like one of
  // those options is still the image.
  const std::vector<std::string> given(argv, argv + argc);
  std::vector<const char*> untouched;
  for (const std::string& arg : given) untouched.push_back(arg.c_str());
  QApplication application(argc, argv);
  vexor::TForm1 Form1(static_cast<int>(untouched.size()), untouched.data());
  vexor::CloseOnSignals closeOnSignals(Form1);
  Form1.show();
  QTimer::singleShot(0, &Form1, [&Form1] { SelectPortFromEnvironment(Form1); });
  return application.exec();
}
