// A display that shows nothing, for hosts without a window (test hosts, benchmarks). It keeps
// the one thing the handler reads back, the gauge's form, starting as the pie a chosen port shows.
// Subclasses override what they need to see.
#pragma once

#include "Display.h"

namespace vexor {

class QuietDisplay : public Display {
 public:
  void SetGaugeVisible(bool) override {}
  void SetMemoVisible(bool) override {}
  void SetAskVisible(bool) override {}
  void SetLabelText(std::string_view) override {}
  void SetPanelText(std::string_view) override {}
  void SetGaugeKind(GaugeKind kind) override { kind_ = kind; }
  GaugeKind GetGaugeKind() const override { return kind_; }
  void SetGaugeForeColor(Rgb) override {}
  void SetGaugeBackColor(Rgb) override {}
  void SetGaugeShowText(bool) override {}
  void SetGaugeBorder(bool) override {}
  void SetGaugeMaxValue(std::int32_t) override {}
  void SetGaugeProgress(std::int32_t) override {}
  void AppendLog(std::string_view) override {}
  void ShowErrorDialog(std::string_view) override {}
  void ShowMessageBox(std::string_view) override {}
  void ShowConversionError(std::string_view) override {}
  void EndProgram(EndReason) override {}

 private:
  GaugeKind kind_ = GaugeKind::gkPie;
};

}  // namespace vexor
