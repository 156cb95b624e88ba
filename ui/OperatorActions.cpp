// TForm1's operator actions (port choice, polls, Test, Ask) and the session's news arriving on
// the UI thread. The update itself is the session's; the window only forwards and shows.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include "TRadioGroup.h"
#include "TextCodec.h"
#include "Texts.h"
#include "Unit_Vexor_prog.h"
#include "ui_Unit_Vexor_prog.h"

namespace vexor {
namespace {

// Port errors come from the system (file names and strerror) in the locale's encoding.
QString SystemText(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TForm1::RadioGroup1Click(const QString& portName) {
  // A second choice cannot happen through the hidden list; a repeated signal must not open the
  // port twice.
  if (session_->PortOpen()) return;
  ui_->RadioGroup1->hide();
  const std::string name = QFile::encodeName(portName).toStdString();
  const std::string devicePath = serial::DevicePathOf(name);
  serial::PortError error;
  // The port name is a file-system name; the label is Windows-1251 text.
  if (!session_->ChoosePort(EncodeCp1251(portName.toStdString()), devicePath, &error)) {
    AppendLogText(SystemText(error.message));
    BackToPortChoice();
    return;
  }
  portPath_ = devicePath;
}

void TForm1::BackToPortChoice() {
  // The session has put the display back at step 1; the list comes back for another choice.
  // Unselected, so choosing the same port again is a new choice.
  ui_->RadioGroup1->SetItemIndex(-1);
  ui_->RadioGroup1->show();
}

void TForm1::Timer1Timer() {
  if (timerTick_) timerTick_();
}

void TForm1::btTstClick() {
  TRadioGroup& list = *ui_->RadioGroup1;
  // isHidden, not isVisible: the list counts as shown until the port choice hides it, whether
  // or not the window itself is on screen yet.
  if (!list.isHidden()) {
    const bool anyPort = !list.Items().isEmpty();
    // Fires RadioGroup1Click exactly as the operator's click would; an empty list selects
    // nothing and no port is opened.
    list.SetItemIndex(static_cast<int>(list.Items().size()) - 1);
    QCoreApplication::processEvents();
    QThread::msleep(10);
    // The last port would not open: the log says why and the list is back for another choice;
    // test mode with its frame sent nowhere would only mislead.
    if (anyPort && !session_->PortOpen()) return;
  }
  Obrab(kTestLine);
}

void TForm1::btAskClick() {
  session_->Ask();
}

void TForm1::WMDeviceLine(const std::string& line) {
  session_->DeliverLine(line);
}

void TForm1::OnDeviceLine(const std::string& line) {
  ++linesHandled_;
  QueueLogLine(QString::fromStdString(DecodeCp1251(line)));
}

void TForm1::OnPortLost(const serial::PortError& error) {
  AppendLogText(SystemText(error.message));
}

void TForm1::Post(Task task) {
  // Dropped by Qt if the window is gone by the time the loop gets to it.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TForm1::StartTimer(std::chrono::milliseconds interval, Task tick) {
  timerTick_ = std::move(tick);
  Timer1.start(static_cast<int>(interval.count()));
}

void TForm1::StopTimer() {
  Timer1.stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The port closes with the window, before the program's end takes the window's members.
  session_->ClosePort();
  QWidget::closeEvent(event);
}

}  // namespace vexor
