// The line handler's display on a terminal, for one port.
//
// Steps are printed as they are entered ("UpLoad step 3 of 4: Programming..."), the bar as the
// progress line (in place, or plain lines at most one a second), log lines as they come. A modal
// box cannot wait for anyone here: the call returns at once, and the worker prints the box's
// text (from Obrab's result) in the outcome; after EndProgram the worker stops handing lines on.
//
// Used on one port's strand only (one thread at a time); prints through the shared, thread-safe
// Printer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Display.h"
#include "Printer.h"

namespace vexor::flash {

class TerminalDisplay : public Display {
 public:
  using SteadyClock = std::chrono::steady_clock;
  using Now = std::function<SteadyClock::time_point()>;

  // Plain progress lines come at most this often; a line redrawn in place, at most this often.
  static constexpr std::chrono::milliseconds kPlainProgressEvery{1000};
  static constexpr std::chrono::milliseconds kRedrawEvery{100};

  // port: the update's port, for the status line; story: steps, log lines and plain progress
  // lines are printed (WorkerSettings::story).
  TerminalDisplay(Printer& printer, std::string prefix, std::string port = "", bool story = true,
                  Now now = SteadyClock::now);

  void SetGaugeVisible(bool visible) override;
  void SetMemoVisible(bool) override {}
  void SetAskVisible(bool) override {}
  void SetLabelText(std::string_view text) override;
  void SetPanelText(std::string_view text) override;
  void SetGaugeKind(GaugeKind kind) override { gaugeKind_ = kind; }
  GaugeKind GetGaugeKind() const override { return gaugeKind_; }
  void SetGaugeForeColor(Rgb) override {}
  void SetGaugeBackColor(Rgb) override {}
  void SetGaugeShowText(bool) override {}
  void SetGaugeBorder(bool) override {}
  void SetGaugeMaxValue(std::int32_t maximum) override { maximum_ = maximum; }
  void SetGaugeProgress(std::int32_t progress) override;
  void AppendLog(std::string_view line) override;
  void ShowErrorDialog(std::string_view) override {}
  void ShowMessageBox(std::string_view) override {}
  void ShowConversionError(std::string_view text) override;
  void EndProgram(EndReason) override {}

 private:
  void ShowProgress(bool force);
  void FinishProgress();

  Printer& printer_;
  std::string prefix_;
  std::string port_;  // its short name (PortShortName)
  bool story_;
  Now now_;
  std::string label_;  // Windows-1251, as set
  std::string panel_;
  GaugeKind gaugeKind_ = GaugeKind::gkHorizontalBar;  // the window's design-time kind
  bool gaugeVisible_ = false;
  std::int32_t maximum_ = 100;
  std::int32_t progress_ = 0;
  SteadyClock::time_point barStart_{};                // when the bar last started from 0
  std::optional<SteadyClock::time_point> lastShown_;  // of the progress line
  bool progressPending_ = false;                      // moved since it was last shown
};

}  // namespace vexor::flash
