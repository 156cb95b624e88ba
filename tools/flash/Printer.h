// All of the flasher's output goes through one Printer, so lines from parallel ports never mix
// inside a line, and a progress line drawn in place is cleared before any other line appears.
//
// Thread-safe: every call takes the printer's lock for the whole line.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vexor::flash {

struct PrinterMode {
  bool redraw = false;  // the progress line is drawn in place on `out` (a terminal, one port)
  bool quiet = false;   // only outcomes are printed
  bool json = false;    // `out` carries records only: no text there, failures still on `err`
  // With several ports (or a line station) on a terminal, one status line stays drawn in place
  // below the other lines: the tally and each running update's progress.
  bool statusInPlace = false;
  // Without a terminal, each new status is a plain line (a station's log with -v); otherwise none.
  bool plainStatus = false;
  // The terminal's width in columns now (0: unknown); a line drawn in place is cut to fit, so
  // it never wraps (a wrapped line cannot be redrawn in place).
  std::function<int()> columns = {};
};

class Printer {
 public:
  // A null stream takes nothing: a window's updates say what they have to say on their tiles.
  Printer(std::FILE* out, std::FILE* err, PrinterMode mode);

  bool Redraws() const { return redraw_; }
  // Whether the updates' progress goes to the status line (PortProgress) instead.
  bool StatusInPlace() const { return statusInPlace_; }

  // A line of the running story (steps, device lines, log lines) on `out`; none when quiet.
  void Info(std::string_view prefix, std::string_view text);

  // How an update ended: success on `out`, failure on `err`; printed even when quiet. A
  // progress line drawn in place ends (as it stands) before it, and is not drawn again.
  void Outcome(std::string_view prefix, std::string_view text, bool failure);

  // What a program about to wait says it waits for, on `out`: printed even when quiet (not with
  // --json: then on `err`).
  void Notice(std::string_view text);

  // A warning about an update's end, on `err`: printed even when quiet, as an outcome.
  void Warning(std::string_view prefix, std::string_view text) { Outcome(prefix, text, true); }

  // The progress line: redrawn in place, or a plain line; none when quiet.
  void Progress(std::string_view prefix, std::string_view text);

  // Leaves a progress line drawn in place as it stands and goes on below it.
  void EndProgress();
  // Takes a progress line drawn in place away.
  void DropProgress();

  // The status line's tally: kept in place below the other lines, or a plain line each time
  // (plainStatus); none when quiet. EndStatus takes a line in place away.
  void Status(std::string_view text);
  void EndStatus();
  // A running update's progress on the status line ("45%", "searching"), after the tally, under
  // the port's short name; PortDone takes it off. Nothing unless the status line is in place.
  void PortProgress(std::string_view port, std::string_view text);
  void PortDone(std::string_view port);

  // One record line on `out` (--json).
  void Record(std::string_view json);

 private:
  void ClearProgressLine();
  void DrawProgressLine();
  void EndProgressLine();
  void WriteLine(std::FILE* stream, std::string_view prefix, std::string_view text);

  std::mutex mutex_;
  std::FILE* out_;
  std::FILE* err_;
  bool redraw_;
  bool quiet_;
  bool json_;
  std::function<int()> columns_;
  bool progressShown_ = false;  // a progress line stands on `out` without its newline
  std::string progress_;        // that line, prefix included
  bool statusInPlace_;
  bool plainStatus_;
  bool statusShown_ = false;  // the status line stands there instead
  std::string status_;
  std::map<std::string, std::string, std::less<>> ports_;  // progress by port, on the status line
};

// The text cut to at most `columns` characters (UTF-8 sequences kept whole); as it is when it
// fits or columns is 0 or less.
std::string FitToColumns(std::string_view text, int columns);

}  // namespace vexor::flash
