// Recording fakes for the handler's two outlets: every display call and every write, in order.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ByteSink.h"
#include "Display.h"
#include "LineHandler.h"
#include "TestFiles.h"
#include "TextCodec.h"

namespace vexor::testing {

// Keeps every Write as its own entry, so "one write per message" can be checked.
class RecordingSink : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override {
    writes.emplace_back(bytes.begin(), bytes.end());
  }
  std::vector<Bytes> writes;
};

// Records each display call as one readable entry, texts decoded from Windows-1251 so that a
// text handed over in any other encoding shows up as a mismatch. Keeps the gauge's kind like
// the real gauge does, starting as a pie, as it is once a port has been chosen.
//
// A modal box can hand lines to the handler while it "waits", as the window's modal loop does:
// each box, in the order the boxes open, takes the next batch of linesDuringBoxes and gives it
// to `handler`; what Obrab answered is kept in outcomesDuringBox.
class RecordingDisplay : public Display {
 public:
  void SetGaugeVisible(bool visible) override { Record("GaugeVisible", Flag(visible)); }
  void SetMemoVisible(bool visible) override { Record("MemoVisible", Flag(visible)); }
  void SetAskVisible(bool visible) override { Record("AskVisible", Flag(visible)); }
  void SetLabelText(std::string_view text) override { Record("Label", DecodeCp1251(text)); }
  void SetPanelText(std::string_view text) override { Record("Panel", DecodeCp1251(text)); }
  void SetGaugeKind(GaugeKind kind) override {
    kind_ = kind;
    Record("GaugeKind", kind == GaugeKind::gkPie ? "pie" : "bar");
  }
  GaugeKind GetGaugeKind() const override { return kind_; }
  void SetGaugeForeColor(Rgb color) override { Record("Fore", Hex(color)); }
  void SetGaugeBackColor(Rgb color) override { Record("Back", Hex(color)); }
  void SetGaugeShowText(bool show) override { Record("ShowText", Flag(show)); }
  void SetGaugeBorder(bool singleLine) override { Record("Border", Flag(singleLine)); }
  void SetGaugeMaxValue(std::int32_t maximum) override { Record("Max", std::to_string(maximum)); }
  void SetGaugeProgress(std::int32_t progress) override {
    Record("Progress", std::to_string(progress));
  }
  void AppendLog(std::string_view line) override { Record("Log", DecodeCp1251(line)); }
  void ShowErrorDialog(std::string_view text) override { Box("ErrorDialog", text); }
  void ShowMessageBox(std::string_view text) override { Box("MessageBox", text); }
  void ShowConversionError(std::string_view text) override { Box("ConversionError", text); }
  void EndProgram(EndReason reason) override {
    Record("End", reason == EndReason::DeviceError ? "DeviceError" : "ImageMissing");
  }

  // Starts the fake in the given gauge form without recording a call.
  void StartAs(GaugeKind kind) { kind_ = kind; }

  std::vector<std::string> calls;
  LineHandler* handler = nullptr;
  std::deque<std::vector<std::string>> linesDuringBoxes;
  std::vector<LineOutcome> outcomesDuringBox;
  // Runs while each box waits, as the window's modal loop would run queued work.
  std::function<void()> whileBoxWaits;

 private:
  static std::string Hex(Rgb color) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(color));
    return text;
  }
  void Record(std::string_view name, const std::string& value) {
    calls.push_back(std::string(name) + "(" + value + ")");
  }
  static std::string Flag(bool on) { return on ? "1" : "0"; }

  void Box(std::string_view name, std::string_view text) {
    Record(name, DecodeCp1251(text));
    if (whileBoxWaits) whileBoxWaits();
    if (linesDuringBoxes.empty()) return;
    // Taken off the queue first: a box opened by one of these lines gets the next batch.
    std::vector<std::string> lines = std::move(linesDuringBoxes.front());
    linesDuringBoxes.pop_front();
    for (const std::string& line : lines) outcomesDuringBox.push_back(handler->Obrab(line).outcome);
  }

  GaugeKind kind_ = GaugeKind::gkPie;
};

}  // namespace vexor::testing
