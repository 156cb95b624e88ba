// TForm1, the updater's one window: the four-step banner, the status label, the gauge, the port
// list, the log and the buttons. A passive view over the update session: it carries the
// start-up work and the widgets, is the session's display (every display operation acts on the
// control of the same name) and its loop (the UI thread's event queue and Timer1), and its slots
// forward the operator's actions to the session.
//
// UI thread only, like every widget. The receiver thread never touches the window: the session
// hands each line and the news of a lost port to the UI thread as queued calls that own their
// data, and the receiver is stopped and joined before the window's members go.
#pragma once

#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Display.h"
#include "FormDesign.h"
#include "ImageContainer.h"
#include "LineHandler.h"
#include "PortDiscovery.h"
#include "PortLink.h"
#include "SerialLink.h"
#include "SessionLoop.h"
#include "UpdateSession.h"

namespace Ui {
class TForm1;
}

namespace vexor {

class TGauge;
class TRadioGroup;

// Where the port list comes from, how each port is tried and how the chosen one is opened. The
// defaults ask the system (or VEXOR_PORTS); tests give their own so the machine's ports do not
// matter.
struct PortSource {
  std::function<std::vector<serial::PortInfo>()> enumerate = serial::EnumeratePorts;
  std::function<bool(const std::string& devicePath)> probe = serial::ProbePort;
  PortOpener open = OpenSerialLink;
};

// Ends the process with the given status. The window's default never returns.
using Terminator = std::function<void(int status)>;

// Ends the process at once: no handler, no event and no destructor runs after it, so nothing
// can reach the device once the program has decided to stop.
[[noreturn]] void EndProcessNow(int status);

using design::kEndProgramStatus;
using design::kLogLineLimit;
using design::kTestLine;

class TForm1 : public QWidget, public Display, public SessionLoop {
  Q_OBJECT

 public:
  // Builds the controls and runs FormCreate with the program's arguments: argv[1], when given,
  // names the image file, otherwise the program's own executable carries it.
  TForm1(int argc, const char* const* argv, PortSource ports = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // Rebuilds RadioGroup1 from the ports that can be opened now, in the insertion order, and
  // logs how many ports the system listed (openable or not). clear drops the old items first.
  void FillPortList(bool clear);

  // Hands one line to the line handler, as if the device had sent it (not logged).
  LineResult Obrab(std::string_view line);

  std::int32_t ImageTotal() const { return session_->ImageTotal(); }
  const ImageSelection& Image() const { return image_; }

  // Replaces the process ending, so tests can watch EndProgram without dying.
  void SetTerminator(Terminator terminator) { terminate_ = std::move(terminator); }

  // The device path of the open port; empty before a port is chosen or when opening it failed.
  const std::string& PortPath() const { return portPath_; }
  // True while the chosen port is open and its receiver reads it (not after a loss).
  bool ReceiverRunning() const { return session_->PortOpen() && !session_->PortLost(); }
  bool PortLost() const { return session_->PortLost(); }
  // Device lines handed to WMDeviceLine so far (the log keeps only the newest).
  std::uint64_t DeviceLinesHandled() const { return linesHandled_; }

  // Display: each operation acts on the named control. Texts are Windows-1251.
  void SetGaugeVisible(bool visible) override;
  void SetMemoVisible(bool visible) override;
  void SetAskVisible(bool visible) override;
  void SetLabelText(std::string_view text) override;
  void SetPanelText(std::string_view text) override;
  void SetGaugeKind(GaugeKind kind) override;
  GaugeKind GetGaugeKind() const override;
  void SetGaugeForeColor(Rgb color) override;
  void SetGaugeBackColor(Rgb color) override;
  void SetGaugeShowText(bool show) override;
  void SetGaugeBorder(bool singleLine) override;
  void SetGaugeMaxValue(std::int32_t maximum) override;
  void SetGaugeProgress(std::int32_t progress) override;
  void AppendLog(std::string_view line) override;
  void ShowErrorDialog(std::string_view text) override;
  void ShowMessageBox(std::string_view text) override;
  void ShowConversionError(std::string_view text) override;
  void EndProgram(EndReason reason) override;

  // SessionLoop: the UI thread's event queue, and Timer1 as the poll timer.
  void Post(Task task) override;
  void StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void StopTimer() override;
 public slots:
  // Port search: the list is built anew.
  void Button1Click();
  // The operator chose a port: open it, start the receiver and the polls (step 2). A port that
  // cannot be opened is logged and the window stays at step 1 for another choice.
  void RadioGroup1Click(const QString& portName);
  // Timer1's tick: one poll, and the pie turns by a twentieth; its colours swap each time it
  // comes round.
  void Timer1Timer();
  // Test shortcut: choose the last port if none is chosen yet, then hand Obrab kTestLine.
  void btTstClick();
  // Sends the ask byte.
  void btAskClick();

  // A device line, delivered on the UI thread: logged, then handled.
  void WMDeviceLine(const std::string& line);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate(int argc, const char* const* argv);
  void SetWindowStyle();
  void CentreOnScreen();
  void AppendLogText(const QString& line);
  void ShowBox(QMessageBox::Icon icon, const QString& title, std::string_view text);
  // Device lines reach the log in batches: one append (and one layout and repaint) per 20 ms
  // instead of one per line. Every other append, and every modal box, flushes the batch first,
  // so the log keeps the order of events.
  void QueueLogLine(QString line);
  void FlushLog();
  void OnDeviceLine(const std::string& line);
  void OnPortLost(const serial::PortError& error);
  void BackToPortChoice();

  std::unique_ptr<Ui::TForm1> ui_;
  // Polls the device once a port is chosen; stopped until then and for good at the first block
  // request. A child of the window, so it can be found by name.
  QTimer Timer1{this};
  Task timerTick_;
  PortSource ports_;
  Terminator terminate_ = EndProcessNow;
  ImageSelection image_;
  std::string portPath_;
  bool centred_ = false;
  std::uint64_t linesHandled_ = 0;
  QStringList pendingLog_;
  QTimer logFlush_{this};
  // Declared last: the session (and with it the receiver) goes before everything its queued
  // calls would touch. The destructor closes the port explicitly all the same.
  std::optional<UpdateSession> session_;
};

}  // namespace vexor
