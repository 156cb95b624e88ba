// TForm1, the updater's one window: the four-step banner, the status label, the gauge, the port
// list, the log and the buttons. A slim view: the window's behaviour is the FormController's;
// the window is its FormView (every display operation acts on the control of the same name; its
// queue is the UI thread's event queue, its Timer1 a QTimer), and its slots forward the
// operator's actions to the controller.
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

#include "FormController.h"
#include "FormDesign.h"

namespace Ui {
class TForm1;
}

namespace vexor {

class TGauge;
class TRadioGroup;

// Ends the process with the given status. The window's default never returns.
using Terminator = std::function<void(int status)>;

// Ends the process at once: no handler, no event and no destructor runs after it, so nothing
// can reach the device once the program has decided to stop.
[[noreturn]] void EndProcessNow(int status);

using design::kEndProgramStatus;
using design::kLogLineLimit;
using design::kTestLine;

class TForm1 : public QWidget, public FormView {
  Q_OBJECT

 public:
  // Builds the controls and runs FormCreate with the program's arguments: argv[1], when given,
  // names the image file, otherwise the program's own executable carries it.
  // trust: whom the window trusts to make the images it serves (FormController).
  TForm1(int argc, const char* const* argv, PortSource ports = {}, QWidget* parent = nullptr,
         ImageTrust trust = {});
  ~TForm1() override;

  // Rebuilds RadioGroup1 from the ports that can be opened now, in the insertion order, and
  // logs how many ports the system listed (openable or not). clear drops the old items first.
  void FillPortList(bool clear) { controller_.FillPortList(clear); }

  // Hands one line to the line handler, as if the device had sent it (not logged).
  LineResult Obrab(std::string_view line) { return controller_.Obrab(line); }

  std::int32_t ImageTotal() const { return controller_.ImageTotal(); }
  const ImageSelection& Image() const { return controller_.Image(); }
  // Chooses the port VEXOR_SELECT_PORT names, once the window is up.
  void SelectPortFromEnvironment() { controller_.SelectPortFromEnvironment(); }

  // Replaces the process ending, so tests can watch EndProgram without dying.
  void SetTerminator(Terminator terminator) { terminate_ = std::move(terminator); }

  // The device path of the open port; empty before a port is chosen or when opening it failed.
  const std::string& PortPath() const { return controller_.PortPath(); }
  // True while the chosen port is open and its receiver reads it (not after a loss).
  bool ReceiverRunning() const { return controller_.PortOpen() && !controller_.PortLost(); }
  bool PortLost() const { return controller_.PortLost(); }
  // Device lines that reached the log so far (the log keeps only the newest).
  std::uint64_t DeviceLinesHandled() const { return controller_.DeviceLinesHandled(); }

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

  // FormView: the caption, the log, RadioGroup1, the UI thread's event queue and Timer1.
  void SetCaption(std::string_view text) override;
  void AppendLogText(std::string_view text) override;
  void AppendFileName(const std::string& path) override;
  void QueueLogLine(std::string text) override;
  void ClearPorts() override;
  void AddPort(const std::string& name) override;
  std::vector<std::string> Ports() const override;
  void SelectPort(int index) override;
  bool PortListShown() const override;
  void ShowPortList(bool shown) override;
  void ProcessEvents() override;
  void PostTask(Task task) override;
  void StartTimer1(std::chrono::milliseconds interval) override;
  void StopTimer1() override;

 public Q_SLOTS:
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

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetWindowStyle();
  void CentreOnScreen();
  void AppendLogLine(const QString& line);
  void ShowBox(QMessageBox::Icon icon, const QString& title, std::string_view text);
  // Device lines reach the log in batches: one append (and one layout and repaint) per 20 ms
  // instead of one per line. Every other append, and every modal box, flushes the batch first,
  // so the log keeps the order of events.
  void FlushLog();

  std::unique_ptr<Ui::TForm1> ui_;
  // Polls the device once a port is chosen; stopped until then and for good at the first block
  // request. A child of the window, so it can be found by name.
  QTimer Timer1{this};
  Terminator terminate_ = EndProcessNow;
  bool centred_ = false;
  QStringList pendingLog_;
  QTimer logFlush_{this};
  // Declared last: the controller (and with it the session and its receiver) goes before
  // everything its queued calls would touch. The destructor closes the port explicitly all the
  // same.
  FormController controller_;
};

}  // namespace vexor
