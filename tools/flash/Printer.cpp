#include "Printer.h"

namespace vexor::flash {
namespace {

// Back to the start of the line, then erase to its end: the line is redrawn in place.
constexpr std::string_view kReturnAndClear = "\r\x1b[K";

}  // namespace

Printer::Printer(std::FILE* out, std::FILE* err, bool redraw, bool quiet, bool statusInPlace)
    : out_(out),
      err_(err),
      redraw_(redraw && !quiet),
      quiet_(quiet),
      statusInPlace_(statusInPlace && !quiet) {}

void Printer::ClearProgressLine() {
  if (!progressShown_ && !statusShown_) return;
  std::fwrite(kReturnAndClear.data(), 1, kReturnAndClear.size(), out_);
  std::fflush(out_);
}

void Printer::DrawProgressLine() {
  if (!progressShown_ && !statusShown_) return;
  const std::string& line = progressShown_ ? progress_ : status_;
  std::fwrite(kReturnAndClear.data(), 1, kReturnAndClear.size(), out_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void Printer::WriteLine(std::FILE* stream, std::string_view prefix, std::string_view text) {
  // One write per line, and a flush, so a line reaches a pipe whole and at once.
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  ClearProgressLine();
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  DrawProgressLine();
}

void Printer::Info(std::string_view prefix, std::string_view text) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  WriteLine(out_, prefix, text);
}

void Printer::Outcome(std::string_view prefix, std::string_view text, bool failure) {
  std::lock_guard lock(mutex_);
  WriteLine(failure ? err_ : out_, prefix, text);
}

void Printer::Progress(std::string_view prefix, std::string_view text) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  if (!redraw_) {
    WriteLine(out_, prefix, text);
    return;
  }
  progress_.assign(prefix).append(text);
  progressShown_ = true;
  DrawProgressLine();
}

void Printer::EndProgress() {
  std::lock_guard lock(mutex_);
  if (!progressShown_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  progressShown_ = false;
  progress_.clear();
}

void Printer::Status(std::string_view text) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  if (!statusInPlace_) {
    WriteLine(out_, "", text);
    return;
  }
  status_ = text;
  statusShown_ = true;
  DrawProgressLine();
}

void Printer::EndStatus() {
  std::lock_guard lock(mutex_);
  if (!statusShown_) return;
  ClearProgressLine();
  statusShown_ = false;
}

}  // namespace vexor::flash
