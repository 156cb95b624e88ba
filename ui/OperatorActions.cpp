// TForm1's operator actions, forwarded to the controller, and the window's side of what the
// controller asks of its view: the port list, the event queue and Timer1.
#include <QCloseEvent>
#include <QCoreApplication>

#include "TRadioGroup.h"
#include "Unit_Vexor_prog.h"
#include "ui_Unit_Vexor_prog.h"

namespace vexor {

void TForm1::Button1Click() {
  controller_.Button1Click();
}

void TForm1::RadioGroup1Click(const QString& portName) {
  controller_.RadioGroup1Click(portName.toStdString());
}

void TForm1::Timer1Timer() {
  controller_.Timer1Timer();
}

void TForm1::btTstClick() {
  controller_.btTstClick();
}

void TForm1::btAskClick() {
  controller_.btAskClick();
}

void TForm1::ClearPorts() {
  ui_->RadioGroup1->Clear();
}

void TForm1::AddPort(const std::string& name) {
  ui_->RadioGroup1->Add(QString::fromStdString(name));
}

std::vector<std::string> TForm1::Ports() const {
  std::vector<std::string> names;
  for (const QString& item : ui_->RadioGroup1->Items()) names.push_back(item.toStdString());
  return names;
}

void TForm1::SelectPort(int index) {
  ui_->RadioGroup1->SetItemIndex(index);
}

bool TForm1::PortListShown() const {
  // isHidden, not isVisible: the list counts as shown until the port choice hides it, whether
  // or not the window itself is on screen yet.
  return !ui_->RadioGroup1->isHidden();
}

void TForm1::ShowPortList(bool shown) {
  ui_->RadioGroup1->setVisible(shown);
}

void TForm1::ProcessEvents() {
  QCoreApplication::processEvents();
}

void TForm1::PostTask(Task task) {
  // Dropped by Qt if the window is gone by the time the loop gets to it.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TForm1::StartTimer1(std::chrono::milliseconds interval) {
  Timer1.start(static_cast<int>(interval.count()));
}

void TForm1::StopTimer1() {
  Timer1.stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The port closes with the window, before the program's end takes the window's members.
  controller_.ClosePort();
  QWidget::closeEvent(event);
}

}  // namespace vexor
