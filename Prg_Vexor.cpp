// Prg_Vexor: the updater's window. An optional first argument names a file carrying an image;
// without one the program's own executable carries it.
#include <QApplication>

#include "Unit_Vexor_prog.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  vexor::TForm1 Form1(argc, argv);
  Form1.show();
  return application.exec();
}
