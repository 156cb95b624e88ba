#include "TerminalDisplay.h"

#include <algorithm>

#include "TerminalText.h"
#include "Texts.h"

namespace vexor::flash {

TerminalDisplay::TerminalDisplay(Printer& printer, std::string prefix, std::string port, bool story,
                                 Now now)
    : printer_(printer),
      prefix_(std::move(prefix)),
      port_(PortShortName(port)),
      story_(story),
      now_(std::move(now)) {}

void TerminalDisplay::SetGaugeVisible(bool visible) {
  if (gaugeVisible_ && !visible) FinishProgress();
  gaugeVisible_ = visible;
  if (visible && gaugeKind_ == GaugeKind::gkHorizontalBar) ShowProgress(false);
}

void TerminalDisplay::SetLabelText(std::string_view text) {
  label_ = text;
}

void TerminalDisplay::SetPanelText(std::string_view text) {
  // The handler sets the label before the banner, so the banner's change is the moment a step
  // is entered; setting the same banner again (block 0 within step 3) is no new step.
  if (text == panel_) return;
  panel_ = text;
  FinishProgress();
  if (story_) printer_.Info(prefix_, PrintableText(panel_) + ": " + PrintableText(label_));
}

void TerminalDisplay::SetGaugeProgress(std::int32_t progress) {
  progress = std::clamp(progress, 0, std::max(maximum_, 0));
  // The bar starts again from 0 (the programming display, or block 0): so does the rate.
  if (progress == 0) barStart_ = now_();
  progress_ = progress;
  progressPending_ = true;
  if (gaugeVisible_ && gaugeKind_ == GaugeKind::gkHorizontalBar) ShowProgress(false);
}

void TerminalDisplay::ShowProgress(bool force) {
  if (!progressPending_) return;
  const SteadyClock::time_point now = now_();
  if (printer_.StatusInPlace()) {
    // The status line takes the percentage alone: the gauge's whole number, rounded down.
    if (lastShown_ && now - *lastShown_ < kRedrawEvery && !force) return;
    const std::int64_t percent = maximum_ > 0 ? std::int64_t{progress_} * 100 / maximum_ : 0;
    printer_.PortProgress(port_, std::to_string(percent) + "%");
    lastShown_ = now;
    progressPending_ = false;
    return;
  }
  if (!story_) return;
  if (printer_.Redraws()) {
    if (lastShown_ && now - *lastShown_ < kRedrawEvery && !force) return;
  } else {
    // Plain lines never come closer than a second, not even the last one, and the first waits
    // a second too: a log stays readable, and a quick update needs none.
    const SteadyClock::time_point since = lastShown_ ? *lastShown_ : barStart_;
    if (now - since < kPlainProgressEvery) return;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - barStart_);
  printer_.Progress(prefix_, FormatProgress(progress_, maximum_, elapsed));
  lastShown_ = now;
  progressPending_ = false;
}

void TerminalDisplay::FinishProgress() {
  if (!gaugeVisible_ || gaugeKind_ != GaugeKind::gkHorizontalBar) return;
  ShowProgress(true);  // the line in place ends showing where the bar stood
  printer_.EndProgress();
}

void TerminalDisplay::AppendLog(std::string_view line) {
  if (!story_) return;
  printer_.Info(prefix_, "log: " + PrintableText(line));
}

void TerminalDisplay::ShowConversionError(std::string_view text) {
  if (!story_) return;
  printer_.Info(prefix_, "error: " + PrintableText(text) +
                             " (the device's error code is not a number; the update goes on)");
}

}  // namespace vexor::flash
