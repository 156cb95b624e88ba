#include "Printer.h"

namespace vexor::flash {
namespace {

// Back to the start of the line, then erase to its end: the line is redrawn in place.
constexpr std::string_view kReturnAndClear = "\r\x1b[K";

bool StartsCharacter(unsigned char byte) {
  return (byte & 0xC0) != 0x80;  // not a UTF-8 continuation byte
}

}  // namespace

std::string FitToColumns(std::string_view text, int columns) {
  if (columns <= 0) return std::string(text);
  int count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!StartsCharacter(static_cast<unsigned char>(text[at]))) continue;
    if (++count > columns) return std::string(text.substr(0, at));
  }
  return std::string(text);
}

Printer::Printer(std::FILE* out, std::FILE* err, PrinterMode mode)
    : out_(out),
      err_(err),
      redraw_(mode.redraw && !mode.quiet && !mode.json),
      quiet_(mode.quiet || mode.json),
      json_(mode.json),
      columns_(std::move(mode.columns)),
      statusInPlace_(mode.statusInPlace && !mode.quiet && !mode.json),
      plainStatus_(mode.plainStatus && !mode.statusInPlace) {}

void Printer::ClearProgressLine() {
  if (!progressShown_ && !statusShown_) return;
  std::fwrite(kReturnAndClear.data(), 1, kReturnAndClear.size(), out_);
  std::fflush(out_);
}

void Printer::DrawProgressLine() {
  if (!progressShown_ && !statusShown_) return;
  // One column short of the width: a line that fills the last column leaves the cursor on the
  // next line in some terminals, and "\r" would then redraw below it.
  const int columns = columns_ ? columns_() : 0;
  std::string text = progressShown_ ? progress_ : status_;
  if (!progressShown_) {
    for (const auto& [port, progress] : ports_) text.append("  ").append(port + " " + progress);
  }
  const std::string line = FitToColumns(text, columns > 1 ? columns - 1 : 0);
  std::fwrite(kReturnAndClear.data(), 1, kReturnAndClear.size(), out_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void Printer::EndProgressLine() {
  if (!progressShown_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  progressShown_ = false;
  progress_.clear();
}

void Printer::WriteLine(std::FILE* stream, std::string_view prefix, std::string_view text) {
  // One write per line, and a flush, so a line reaches a pipe whole and at once.
  if (!stream) return;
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
  if (json_ && !failure) return;
  std::lock_guard lock(mutex_);
  // The end of the story: the progress line stays as it stood, and nothing draws it again.
  EndProgressLine();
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
  EndProgressLine();
}

void Printer::DropProgress() {
  std::lock_guard lock(mutex_);
  ClearProgressLine();
  progressShown_ = false;
  progress_.clear();
}

void Printer::Record(std::string_view json) {
  std::lock_guard lock(mutex_);
  std::string line(json);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void Printer::Notice(std::string_view text) {
  std::lock_guard lock(mutex_);
  WriteLine(json_ ? err_ : out_, "", text);
}

void Printer::Status(std::string_view text) {
  if (quiet_) return;
  std::lock_guard lock(mutex_);
  if (!statusInPlace_) {
    if (plainStatus_) WriteLine(out_, "", text);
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

void Printer::PortProgress(std::string_view port, std::string_view text) {
  if (!statusInPlace_) return;
  std::lock_guard lock(mutex_);
  const auto at = ports_.find(port);
  if (at != ports_.end() && at->second == text) return;
  ports_[std::string(port)] = text;
  statusShown_ = true;
  DrawProgressLine();
}

void Printer::PortDone(std::string_view port) {
  if (!statusInPlace_) return;
  std::lock_guard lock(mutex_);
  const auto at = ports_.find(port);
  if (at == ports_.end()) return;
  ports_.erase(at);
  DrawProgressLine();
}

}  // namespace vexor::flash
