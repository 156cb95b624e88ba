// TForm1's link to the device: the operator's actions (port choice, polls, Test, Ask), the open
// port with its receiver thread, and the receiver's news arriving on the UI thread.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <system_error>

#include "Messages.h"
#include "TGauge.h"
#include "TRadioGroup.h"
#include "TextCodec.h"
#include "Texts.h"
#include "Unit_Vexor_prog.h"
#include "ui_Unit_Vexor_prog.h"

namespace vexor {
namespace {

// The pie grows by a twentieth per poll and comes round every 20 polls.
constexpr int kPieStep = 5;
constexpr int kPieFull = 100;

// Port errors come from the system (file names and strerror) in the locale's encoding.
QString SystemText(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TForm1::RadioGroup1Click(const QString& portName) {
  // A second choice cannot happen through the hidden list; a repeated signal must not open the
  // port twice.
  if (PortHandle_ != nullptr) return;
  ui_->Label1->setText(QString::fromStdString(DecodeCp1251(texts::kSearchingDevice)) + portName);
  ui_->RadioGroup1->hide();
  if (!OpenPort(portName)) {
    BackToPortChoice();
    return;
  }
  SetGaugeKind(GaugeKind::gkPie);
  SetGaugeShowText(false);
  SetGaugeVisible(true);
  Timer1.start();
  SetPanelText(texts::kStep2);
}

bool TForm1::OpenPort(const QString& portName) {
  const std::string devicePath = serial::DevicePathOf(QFile::encodeName(portName).toStdString());
  serial::PortError error;
  std::unique_ptr<serial::SerialPort> port = serial::SerialPort::Open(devicePath, &error);
  if (port == nullptr) {
    AppendLogText(SystemText(error.message));
    return false;
  }
  // Set once, before the receiver starts; the receiver only reads it.
  PortHandle_ = std::move(port);
  try {
    StartReceiver();
  } catch (const std::system_error& failure) {
    AppendLogText(SystemText("cannot start the receiver for " + devicePath + ": " +
                             failure.code().message()));
    PortHandle_.reset();
    return false;
  }
  sink_.SetTarget(PortHandle_.get());
  return true;
}

void TForm1::StartReceiver() {
  // Both callbacks run off the UI thread (the loss one may also run inside a write on it) and
  // only post: the queued call owns its copy of the data and is dropped by Qt if the window is
  // gone by then. The receiver is joined before the window's members go, so `this` stays valid
  // for as long as a callback can run.
  ReaderThread = std::make_unique<serial::TMyThread>(
      *PortHandle_,
      [this](std::string line) {
        QMetaObject::invokeMethod(
            this, [this, line = std::move(line)] { WMDeviceLine(line); }, Qt::QueuedConnection);
      },
      [this](const serial::PortError& error) {
        QMetaObject::invokeMethod(
            this, [this, error] { WMPortLost(error); }, Qt::QueuedConnection);
      });
}

void TForm1::StopReceiver() {
  if (ReaderThread != nullptr) ReaderThread->Stop();
}

void TForm1::BackToPortChoice() {
  SetLabelText(texts::kSelectPort);
  SetPanelText(texts::kStep1);
  SetGaugeVisible(false);
  Timer1.stop();
  // Unselected, so choosing the same port again is a new choice.
  ui_->RadioGroup1->SetItemIndex(-1);
  ui_->RadioGroup1->show();
}

void TForm1::Timer1Timer() {
  SendPoll(sink_);
  TGauge& gauge = *ui_->Gauge1;
  gauge.SetProgress((gauge.Progress() + kPieStep) % kPieFull);
  if (gauge.Progress() == 0) {
    const QColor fore = gauge.ForeColor();
    gauge.SetForeColor(gauge.BackColor());
    gauge.SetBackColor(fore);
  }
}

void TForm1::btTstClick() {
  TRadioGroup& list = *ui_->RadioGroup1;
  // isHidden, not isVisible: the list counts as shown until the port choice hides it, whether
  // or not the window itself is on screen yet.
  if (!list.isHidden()) {
    // Fires RadioGroup1Click exactly as the operator's click would; an empty list selects
    // nothing and no port is opened.
    list.SetItemIndex(static_cast<int>(list.Items().size()) - 1);
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  Obrab(kTestLine);
}

void TForm1::btAskClick() {
  SendAsk(sink_);
}

void TForm1::WMDeviceLine(const std::string& line) {
  ++linesHandled_;
  QueueLogLine(QString::fromStdString(DecodeCp1251(line)));
  Obrab(line);
}

void TForm1::WMPortLost(const serial::PortError& error) {
  AppendLogText(SystemText(error.message));
  // The receiver has ended already after a read-side loss; after a failed write it is still
  // waiting on a port that will never work again. Polls to a lost port would go nowhere.
  StopReceiver();
  Timer1.stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The receiver stops with the window, before the program's end takes the window's members.
  Timer1.stop();
  StopReceiver();
  QWidget::closeEvent(event);
}

}  // namespace vexor
