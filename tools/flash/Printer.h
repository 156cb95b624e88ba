// All of the flasher's output goes through one Printer, so lines from parallel ports never mix
// inside a line, and a progress line drawn in place is cleared before any other line appears.
//
// Thread-safe: every call takes the printer's lock for the whole line.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace vexor::flash {

class Printer {
 public:
  // redraw: the progress line is drawn in place on `out` (a terminal, one port); otherwise each
  // progress update is a plain line. quiet: only outcomes are printed. statusInPlace: a line
  // station's status line stays drawn in place below the other lines (a terminal).
  Printer(std::FILE* out, std::FILE* err, bool redraw, bool quiet, bool statusInPlace = false);

  bool Redraws() const { return redraw_; }

  // A line of the running story (steps, device lines, log lines) on `out`; none when quiet.
  void Info(std::string_view prefix, std::string_view text);

  // How an update ended: success on `out`, failure on `err`; printed even when quiet.
  void Outcome(std::string_view prefix, std::string_view text, bool failure);

  // The progress line: redrawn in place, or a plain line; none when quiet.
  void Progress(std::string_view prefix, std::string_view text);

  // Leaves a progress line drawn in place as it stands and goes on below it.
  void EndProgress();

  // A line station's status line: kept in place below the other lines, or a plain line; none
  // when quiet. EndStatus takes a line in place away.
  void Status(std::string_view text);
  void EndStatus();

 private:
  void ClearProgressLine();
  void DrawProgressLine();
  void WriteLine(std::FILE* stream, std::string_view prefix, std::string_view text);

  std::mutex mutex_;
  std::FILE* out_;
  std::FILE* err_;
  bool redraw_;
  bool quiet_;
  bool progressShown_ = false;  // a progress line stands on `out` without its newline
  std::string progress_;        // that line, prefix included
  bool statusInPlace_;
  bool statusShown_ = false;  // the status line stands there instead
  std::string status_;
};

}  // namespace vexor::flash
