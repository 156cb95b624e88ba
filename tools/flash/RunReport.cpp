/*
 * Turns the events of one update into printer lines. The story and verbosity settings decide which
 * device lines get through, search progress goes to the status line or to a redrawn line, and the
 * end of the update marks the port done before its outcome is printed.
 */
#include "RunReport.h"

#include "ExitCodes.h"
#include "TerminalText.h"

namespace vexor::flash {

void RunReport::DeviceLine(const std::string& line, bool testMode) {
  // Decoded only when shown: hidden block requests are most lines.
  auto text = [&line] { return "device: " + PrintableText(line); };
  if (testMode) return printer_.Outcome(prefix_, text(), false);
  // Without the story even verbose shows nothing here. Only a leading "ASK" hides a line, not one
  // further in.
  if (!story_ || (line.rfind("ASK", 0) == 0 && !verbose_)) return;
  printer_.Info(prefix_, text());
}

void RunReport::Searching() {
  if (printer_.StatusInPlace()) return printer_.PortProgress(PortShortName(port_), "searching");
  if (!printer_.Redraws()) return;
  ++polls_;
  printer_.Progress(prefix_, "searching: " + std::to_string(polls_) +
                                 (polls_ == 1 ? " poll" : " polls") + " sent");
}

void RunReport::SearchOver() {
  // Polls are counted on the redrawn path alone, so zero means no search line was drawn.
  if (polls_ > 0) printer_.DropProgress();
}

void RunReport::Warning(const std::string& text) {
  printer_.Warning(prefix_, "warning: " + text);
}

void RunReport::TestModeReached(const UpdateOutcome& completion) {
  End(completion);
  printer_.Info(prefix_, "test mode: Enter sends the ask byte 0x69; end of input or Ctrl-C ends");
}

void RunReport::TestModeEnded(const std::string& why) {
  printer_.Info(prefix_, "test mode ended: " + why);
}

void RunReport::PortGoneInTestMode(const std::string& message) {
  printer_.Info(prefix_, message);
}

void RunReport::End(const UpdateOutcome& outcome) {
  // Must precede the empty-text return: the port is done even when no line follows.
  printer_.PortDone(PortShortName(port_));
  if (outcome.text.empty()) return;
  // The line names its port: no prefix.
  printer_.Outcome("", OutcomeLine(outcome, port_, verbose_), outcome.status != exit_code::kOk);
}

}  // namespace vexor::flash
