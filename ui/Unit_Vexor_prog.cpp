#include "Unit_Vexor_prog.h"

#include <QFile>
#include <QScreen>
#include <QStyle>
#include <cstdlib>

#include "DesignFonts.h"
#include "TRadioGroup.h"
#include "TextCodec.h"
#include "Texts.h"
#include "ui_Unit_Vexor_prog.h"

namespace vexor {
namespace {

using design::kPollIntervalMs;
// How long device lines gather before they reach the log. Each append repaints the log (most of
// a millisecond, far more than handling the line), and a line that arrives meanwhile waits for
// the repaint: gathered, the log is repainted 50 times a second at most, however fast the device
// talks, which a reader cannot tell from every line.
constexpr int kLogBatchMs = 20;

// Every text that reaches the window from the core is Windows-1251.
QString Decode(std::string_view text) {
  return QString::fromStdString(DecodeCp1251(text));
}

QColor ToQColor(Rgb color) {
  return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | color));
}

}  // namespace

void EndProcessNow(int status) {
  std::_Exit(status);
}

TForm1::TForm1(int argc, const char* const* argv, PortSource ports, QWidget* parent,
               ImageTrust trust)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TForm1>()),
      controller_(*this, std::move(ports), std::move(trust)) {
  ui_->setupUi(this);
  ApplyDesignFonts(*this);
  ui_->Button1->setText(Decode(texts::kPortSearch));
  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer1.setInterval(kPollIntervalMs);
  // Polls every 1500 ms, not up to 5 % later as a coarse timer may fire.
  Timer1.setTimerType(Qt::PreciseTimer);
  // Capping the log also turns its undo history off: neither grows with the device's talk.
  ui_->Memo1->setMaximumBlockCount(kLogLineLimit);
  logFlush_.setSingleShot(true);
  logFlush_.setInterval(kLogBatchMs);
  connect(&logFlush_, &QTimer::timeout, this, &TForm1::FlushLog);
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(ui_->RadioGroup1, &TRadioGroup::itemClicked, this, &TForm1::RadioGroup1Click);
  connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(ui_->btTst, &QPushButton::clicked, this, &TForm1::btTstClick);
  connect(ui_->btAsk, &QPushButton::clicked, this, &TForm1::btAskClick);
  SetWindowStyle();
  CentreOnScreen();
  controller_.FormCreate(argc, argv);
}

TForm1::~TForm1() {
  // No receiver callback may run once the members start to go.
  controller_.ClosePort();
}

void TForm1::SetWindowStyle() {
  // A fixed dialog-like window: title and close button only, the client area as designed.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(size());
}

void TForm1::CentreOnScreen() {
  QScreen* screen = this->screen();
  if (screen == nullptr) return;
  // The frame is part of what is centred; before the first show its size is not known yet, so
  // the client area stands in for it and showEvent corrects the position.
  move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                           screen->availableGeometry())
           .topLeft());
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  CentreOnScreen();
}

void TForm1::SetCaption(std::string_view text) {
  setWindowTitle(Decode(text));
}

void TForm1::SetGaugeVisible(bool visible) {
  ui_->Gauge1->setVisible(visible);
}
void TForm1::SetMemoVisible(bool visible) {
  ui_->Memo1->setVisible(visible);
}
void TForm1::SetAskVisible(bool visible) {
  ui_->btAsk->setVisible(visible);
}
void TForm1::SetLabelText(std::string_view text) {
  ui_->Label1->setText(Decode(text));
}
void TForm1::SetPanelText(std::string_view text) {
  ui_->Panel1->setText(Decode(text));
}
void TForm1::SetGaugeKind(GaugeKind kind) {
  ui_->Gauge1->SetKind(kind);
}
GaugeKind TForm1::GetGaugeKind() const {
  return ui_->Gauge1->Kind();
}
void TForm1::SetGaugeForeColor(Rgb color) {
  ui_->Gauge1->SetForeColor(ToQColor(color));
}
void TForm1::SetGaugeBackColor(Rgb color) {
  ui_->Gauge1->SetBackColor(ToQColor(color));
}
void TForm1::SetGaugeShowText(bool show) {
  ui_->Gauge1->SetShowText(show);
}
void TForm1::SetGaugeBorder(bool singleLine) {
  ui_->Gauge1->SetBorder(singleLine);
}
void TForm1::SetGaugeMaxValue(std::int32_t maximum) {
  ui_->Gauge1->SetMaxValue(maximum);
}
void TForm1::SetGaugeProgress(std::int32_t progress) {
  ui_->Gauge1->SetProgress(progress);
}
void TForm1::AppendLog(std::string_view line) {
  AppendLogLine(Decode(line));
}

void TForm1::AppendLogText(std::string_view text) {
  AppendLogLine(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::AppendFileName(const std::string& path) {
  AppendLogLine(QFile::decodeName(QByteArray::fromStdString(path)));
}

void TForm1::AppendLogLine(const QString& line) {
  FlushLog();
  ui_->Memo1->appendPlainText(line);
}

void TForm1::QueueLogLine(std::string text) {
  // Lines beyond the log's cap would be dropped by the next append anyway.
  if (pendingLog_.size() >= kLogLineLimit) pendingLog_.removeFirst();
  pendingLog_.append(QString::fromStdString(text));
  if (!logFlush_.isActive()) logFlush_.start();
}

void TForm1::FlushLog() {
  logFlush_.stop();
  if (pendingLog_.isEmpty()) return;
  // Device lines never hold a line break (the receiver splits at CR and LF), so each one
  // becomes exactly one line of the log.
  ui_->Memo1->appendPlainText(pendingLog_.join(QLatin1Char('\n')));
  pendingLog_.clear();
}

void TForm1::ShowBox(QMessageBox::Icon icon, const QString& title, std::string_view text) {
  FlushLog();  // the operator sees the log up to the line that brought the box
  QMessageBox box(icon, title, Decode(text), QMessageBox::Ok, this);
  box.exec();
}

void TForm1::ShowErrorDialog(std::string_view text) {
  ShowBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void TForm1::ShowMessageBox(std::string_view text) {
  ShowBox(QMessageBox::NoIcon, QStringLiteral("Error"), text);
}

void TForm1::ShowConversionError(std::string_view text) {
  // The standard error box carries the program's name as its title.
  ShowBox(QMessageBox::Critical, QStringLiteral("Prg_Vexor"), text);
}

void TForm1::EndProgram(EndReason) {
  terminate_(kEndProgramStatus);
}

}  // namespace vexor
