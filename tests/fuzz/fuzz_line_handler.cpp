// Obrab against any sequence of device lines. Whatever the device sends, the host sends it only
// the bytes of the region it asked for (or the identity record), in request order, nothing for a
// short read (which logs its one line), and nothing at all once the program has ended. Lines
// arriving while a box waits are held; each result says whether the polls stop (exactly when a
// block request was handled) and carries the text of the box shown.
//
// Input: a header byte, then the lines, split on CR or LF as the receiver would split them.
// The header's low four bits pick the image fixture (modulo the fixture count); its high four
// bits, plus one, modulo four, say how many of the following lines the device sends while each
// modal box waits. So "0".."6" pick a fixture with no lines during boxes, "@".."F" deliver one
// line per box, "P".."V" two, "`".."f" three.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Display.h"
#include "FuzzSupport.h"
#include "LineHandler.h"
#include "LocalTime.h"
#include "Texts.h"

namespace {

using vexor::GaugeKind;
using vexor::LineOutcome;
using vexor::fuzz::Bytes;
using vexor::fuzz::Require;
namespace texts = vexor::texts;

// 2 June 2016, 19:49:30 packs to 0x20C29E2F, stored little-endian in the identity record.
constexpr vexor::LocalDateTime kNow{2016, 6, 2, 19, 49, 30};
constexpr std::uint8_t kStamp[4] = {0x2F, 0x9E, 0xC2, 0x20};

// ---------------------------------------------------------------------------------------------
// Image fixtures, written once per process.

struct Fixture {
  std::string path;
  Bytes bytes;             // the file's contents (none when missing)
  bool missing = false;    // the path names no file
  std::int32_t total = 0;  // T as the handler reads it; 0 (its start value) for a tiny file
  std::string name;        // the identity the handler should send
};

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  // Walks through every byte value, the frame's end and escape bytes included.
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 256);
  }
  return bytes;
}

// The identity name the handler should find: the L bytes before the trailer (as many as exist,
// none for a negative L), up to their first blank; no blank, no name.
std::string NameFromTrailer(const Bytes& file, std::int32_t length) {
  auto end = static_cast<std::int64_t>(file.size()) - 8;
  std::int64_t start = std::max<std::int64_t>(end - std::max(length, 0), 0);
  std::string text(file.begin() + start, file.begin() + end);
  std::size_t blank = text.find(' ');
  return blank == std::string::npos ? std::string() : text.substr(0, blank);
}

// program bytes | payload | description | L | T, with L and T overridable to break the trailer.
Fixture Appended(std::size_t programSize, std::size_t payloadSize, std::string_view description,
                 std::optional<std::int32_t> forcedL = {},
                 std::optional<std::int32_t> forcedT = {}) {
  Fixture f;
  f.bytes = Pattern(programSize, 0x11);
  Bytes payload = Pattern(payloadSize, 0xC0);
  f.bytes.insert(f.bytes.end(), payload.begin(), payload.end());
  f.bytes.insert(f.bytes.end(), description.begin(), description.end());
  std::int32_t length = forcedL.value_or(static_cast<std::int32_t>(description.size()));
  vexor::fuzz::AppendInt32Le(f.bytes, length);
  f.total = forcedT.value_or(static_cast<std::int32_t>(payloadSize + description.size() + 8));
  vexor::fuzz::AppendInt32Le(f.bytes, f.total);
  f.name = NameFromTrailer(f.bytes, length);
  return f;
}

void SetTotal(Fixture& f, std::int32_t total) {
  f.bytes.resize(f.bytes.size() - 4);
  vexor::fuzz::AppendInt32Le(f.bytes, total);
  f.total = total;
}

std::vector<Fixture> MakeFixtures(const vexor::fuzz::TempDir& dir) {
  const std::string shipped = "VX-RFID(1-65535) /bild 19:49 02.06.16 /code 19:49 02.06.16";
  std::vector<Fixture> fixtures;
  // 0: a sound image after 700 bytes of program.
  fixtures.push_back(Appended(700, 6000, shipped));
  // 1: a description without a blank: the identity carries no name.
  fixtures.push_back(Appended(0, 3000, "VX-RFID(1-65535)/bild"));
  // 2: a name longer than the record: cut to 132 bytes, the stamp over bytes 58-61.
  fixtures.push_back(Appended(10, 4096, std::string(140, '\xC0') + "N /bild"));
  // 3: a total 200 bytes larger than the file, a negative length: the region would start
  // before the file, so the early blocks would reach into the file if counted from there.
  fixtures.push_back(Appended(20, 500, shipped, -5));
  SetTotal(fixtures.back(), static_cast<std::int32_t>(fixtures.back().bytes.size()) + 200);
  // 4: a negative total, a length larger than the file: every byte before the trailer is text.
  fixtures.push_back(Appended(0, 64, "AB CD", 1 << 20, -300));
  // 5: a file too short for a trailer: the total keeps its start value, 0.
  Fixture tiny;
  tiny.bytes = {'A', 'S', 'K'};
  fixtures.push_back(tiny);
  // 6: no file at all.
  Fixture missing;
  missing.missing = true;
  fixtures.push_back(missing);

  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    fixtures[i].path = dir.File("image" + std::to_string(i) + ".bin");
    if (!fixtures[i].missing) vexor::fuzz::WriteFile(fixtures[i].path, fixtures[i].bytes);
  }
  return fixtures;
}

const std::vector<Fixture>& Fixtures() {
  static vexor::fuzz::TempDir dir;
  static const std::vector<Fixture> fixtures = MakeFixtures(dir);
  return fixtures;
}

// ---------------------------------------------------------------------------------------------
// What a block request should bring, worked out without the handler's own readers.

// Leading blanks, then "-", "+" or "$" (hexadecimal), then digits up to the first other
// character; a "-" counts only when the digits reach the field's end.
std::int64_t ReadField(std::string_view field) {
  std::size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  int base = 10;
  bool negative = false;
  if (field[i] == '-' || field[i] == '+') {
    negative = field[i++] == '-';
  } else if (field[i] == '$') {
    base = 16;
    ++i;
  }
  std::int64_t value = 0;
  for (; i < field.size(); ++i) {
    char c = field[i];
    int digit = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
    if (digit < 0) break;
    value = value * base + digit;
  }
  return negative && i == field.size() ? -value : value;
}

std::string_view Chars(std::string_view line, std::size_t first, std::size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

struct Expectation {
  std::int32_t size = 0;
  std::int32_t number = 0;
  std::int32_t bytesRead = 0;      // what an ordinary block's read finds
  std::optional<Bytes> frame;      // the data the one frame must carry, when one is due
  std::optional<std::string> log;  // the short-read line, when one is due
};

Bytes IdentityData(const std::string& name, std::size_t size) {
  Bytes data(std::max<std::size_t>(size, 132), 0);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 132), data.begin());
  std::copy_n(kStamp, 4, data.begin() + 58);
  data.resize(size);
  return data;
}

Expectation Expect(const Fixture& fixture, std::string_view line) {
  Expectation e;
  e.size = static_cast<std::int32_t>(ReadField("$" + std::string(Chars(line, 4, 6))));
  e.number = static_cast<std::int32_t>(ReadField(Chars(line, 8, 10)));
  if (fixture.missing) return e;
  if (e.number == 999) {
    e.frame = IdentityData(fixture.name, static_cast<std::size_t>(e.size));
    return e;
  }
  // The region is the last T bytes; a block never starts before it or before the file.
  std::int64_t fileSize = static_cast<std::int64_t>(fixture.bytes.size());
  std::int64_t regionStart = fileSize - fixture.total;
  std::int64_t offset = std::int64_t{e.number} * e.size;
  std::int64_t position = regionStart + offset;
  std::int64_t got = 0;
  if (offset >= 0 && regionStart >= 0 && position < fileSize) {
    got = std::min<std::int64_t>(e.size, fileSize - position);
  }
  e.bytesRead = static_cast<std::int32_t>(got);
  if (got == e.size) {
    e.frame = got == 0
                  ? Bytes()
                  : Bytes(fixture.bytes.begin() + position, fixture.bytes.begin() + position + got);
  } else {
    e.log =
        std::string(texts::kFileEndedEarly) + std::to_string(e.size) + " " + std::to_string(got);
  }
  return e;
}

// ---------------------------------------------------------------------------------------------
// The harness: plays the window (display and port) and checks every call the handler makes.
//
// One Obrab call handles the line passed in and then, once a box has closed, the lines the
// device sent while it waited, in arrival order. Each block request it handles has exactly one
// effect: its frame, its short-read log line, or (no image) its message box, which ends the
// program. Each error report has at most one: its box. Effects come in handling order, so the
// harness keeps the call's lines in that order and matches every effect, as it happens, to the
// first line still owed one: lines passed over have had all theirs. A block request's effect must
// be the one it is due; an error report's box may not pass over a block request that has had
// none; when the call returns, every block request handled has had its effect, and the lines
// still waiting are those the end of the program dropped.

enum class BoxKind { ErrorDialog, MessageBox, ConversionError };

struct ShownBox {
  BoxKind kind;
  std::string text;
};

bool SameTime(const vexor::LocalDateTime& a, const vexor::LocalDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

class Harness : public vexor::Display, public vexor::ByteSink {
 public:
  Harness(const Fixture& fixture, std::size_t linesPerBox, std::deque<std::string> lines)
      : fixture_(fixture),
        linesPerBox_(linesPerBox),
        incoming_(std::move(lines)),
        handler_(*this, *this, fixture.path, [] { return kNow; }) {}

  void Run() {
    while (!incoming_.empty()) {
      std::string line = TakeLine();
      std::size_t callsBefore = calls_;
      bool endedBefore = ended_;
      requests_ = 0;
      firstRequest_.reset();
      firstBox_.reset();
      vexor::LineResult result = handler_.Obrab(line);
      if (endedBefore) {
        Require(result.outcome == LineOutcome::AfterEnd && calls_ == callsBefore,
                "nothing happens after the program ended");
        Require(!result.stopPolling && result.boxText.empty(),
                "a line after the end reports nothing");
        toHandle_.clear();
        continue;
      }
      Require(!endPending_, "a box that ends the program is followed by the end");
      // Held lines are handled once the box closes, unless the box ended the program.
      if (!ended_) {
        Require(std::none_of(toHandle_.begin(), toHandle_.end(),
                             [](const std::string& l) { return l.starts_with("ASK"); }),
                "every block request handled got its frame, log line or box");
      }
      toHandle_.clear();
      CheckResult(line, result);
    }
  }

  // Display --------------------------------------------------------------------------------
  void SetGaugeVisible(bool) override { Call(); }
  void SetMemoVisible(bool) override { Call(); }
  void SetAskVisible(bool) override { Call(); }
  void SetLabelText(std::string_view) override { Call(); }
  void SetPanelText(std::string_view) override { Call(); }
  void SetGaugeKind(GaugeKind kind) override {
    Call();
    kind_ = kind;
  }
  GaugeKind GetGaugeKind() const override { return kind_; }
  void SetGaugeForeColor(vexor::Rgb) override { Call(); }
  void SetGaugeBackColor(vexor::Rgb) override { Call(); }
  void SetGaugeShowText(bool) override { Call(); }
  void SetGaugeBorder(bool) override { Call(); }
  void SetGaugeMaxValue(std::int32_t maximum) override {
    Call();
    Require(maximum == fixture_.total, "the bar's maximum is the image total");
    maximum_ = maximum;
    ShowProgress(progress_);
  }
  void SetGaugeProgress(std::int32_t progress) override {
    Call();
    ShowProgress(progress);
  }
  void AppendLog(std::string_view line) override {
    Call();
    Expectation request = TakeRequest();
    Require(request.log && line == *request.log,
            "a short read logs its one line, nothing else does");
  }
  void ShowErrorDialog(std::string_view text) override {
    Call();
    TakeErrorReport();
    bool known = false;
    for (std::string_view reason : {texts::kReasonModel, texts::kReasonNumber,
                                    texts::kReasonIntegrity, texts::kReasonUnknown}) {
      known |= text == std::string(texts::kErrorPrefix) + '"' + std::string(reason) + '"';
    }
    Require(known, "error dialog text");
    ShowBox(BoxKind::ErrorDialog, text);
    endPending_ = vexor::EndReason::DeviceError;
  }
  void ShowMessageBox(std::string_view text) override {
    Call();
    TakeRequest();
    Require(fixture_.missing && text == std::string(texts::kNoAccessTo) + fixture_.path,
            "missing-image box only for a missing image");
    ShowBox(BoxKind::MessageBox, text);
    endPending_ = vexor::EndReason::ImageMissing;
  }
  void ShowConversionError(std::string_view text) override {
    Call();
    TakeErrorReport();
    Require(text.starts_with("'") && text.ends_with("' is not a valid integer value"),
            "conversion error text");
    ShowBox(BoxKind::ConversionError, text);
  }
  void EndProgram(vexor::EndReason reason) override {
    Call(/*ending=*/true);
    Require(endPending_ == reason, "the program ends only right after its box, for its reason");
    endPending_.reset();
    ended_ = true;
  }

  // ByteSink -------------------------------------------------------------------------------
  void Write(std::span<const std::uint8_t> bytes) override {
    Call();
    Require(!inBox_, "nothing is sent while a box waits");
    Expectation request = TakeRequest();
    Require(request.frame.has_value(), "a frame only for a request due one");
    std::optional<Bytes> data = vexor::fuzz::DecodeFrame(bytes);
    Require(data.has_value(), "the frame decodes");
    Require(*data == *request.frame, "the frame carries the requested bytes");
  }

 private:
  std::string TakeLine() {
    std::string line = std::move(incoming_.front());
    incoming_.pop_front();
    toHandle_.push_back(line);
    return line;
  }

  // What a gauge widget does with a value: clamp it and work out the percentage shown.
  void ShowProgress(std::int64_t progress) {
    std::int64_t top = std::max<std::int64_t>(maximum_, 0);
    progress_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(progress, 0, top));
    std::int64_t percent = top == 0 ? 0 : std::int64_t{progress_} * 100 / top;
    Require(percent >= 0 && percent <= 100, "gauge percentage within 0-100");
  }

  // Every call the handler makes lands here first.
  void Call(bool ending = false) {
    Require(!ended_, "no display call or write after the program ended");
    Require(!inHeldCall_, "a line arriving during a box is only held");
    Require(ending || !endPending_, "a box that ends the program is followed by the end");
    ++calls_;
  }

  // The window's modal loop goes on delivering lines while a box waits.
  void ShowBox(BoxKind kind, std::string_view text) {
    if (!firstBox_) firstBox_ = ShownBox{kind, std::string(text)};
    Require(!inBox_, "one box at a time");
    inBox_ = true;
    for (std::size_t i = 0; i < linesPerBox_ && !incoming_.empty(); ++i) {
      std::string line = TakeLine();
      inHeldCall_ = true;
      vexor::LineResult result = handler_.Obrab(line);
      inHeldCall_ = false;
      Require(result.outcome == LineOutcome::Held, "a line during a box is held");
      Require(!result.stopPolling && result.boxText.empty(), "a held line reports nothing yet");
    }
    inBox_ = false;
  }

  // The effect of a block request: it belongs to the first block request still owed one; the
  // lines before it are done.
  Expectation TakeRequest() {
    while (!toHandle_.empty() && !toHandle_.front().starts_with("ASK")) toHandle_.pop_front();
    Require(!toHandle_.empty(), "a frame, short-read line or missing-image box only for a request");
    Expectation request = Expect(fixture_, toHandle_.front());
    toHandle_.pop_front();
    if (requests_++ == 0) firstRequest_ = request;
    return request;
  }

  // The box of an error report: it belongs to the first error report still owed one; no block
  // request may be left behind without its effect.
  void TakeErrorReport() {
    while (!toHandle_.empty() && !toHandle_.front().starts_with("Err")) {
      Require(!toHandle_.front().starts_with("ASK"),
              "a block request has its frame, log line or box before a later line's box");
      toHandle_.pop_front();
    }
    Require(!toHandle_.empty(), "an error box only for an error report");
    toHandle_.pop_front();
  }

  // The line passed in is handled first: its request is the call's first, its box the first
  // box (a line that shows none holds no lines back, so nothing else is handled in the call).
  void CheckResult(std::string_view line, const vexor::LineResult& result) {
    Require(result.stopPolling == (requests_ > 0),
            "the polls stop exactly when the call handled a block request");
    Require(result.boxText == (firstBox_ ? firstBox_->text : std::string()),
            "the result carries the text of the box shown");
    if (line.starts_with("ASK")) {
      CheckRequestResult(result);
    } else if (line.starts_with("Err")) {
      LineOutcome expected = !firstBox_ ? LineOutcome::ErrorIgnored
                             : firstBox_->kind == BoxKind::ErrorDialog
                                 ? LineOutcome::DeviceError
                                 : LineOutcome::ConversionError;
      Require(result.outcome == expected, "an error report's outcome matches its box");
    } else {
      Require(result.outcome == LineOutcome::Ignored && !firstBox_, "other lines are ignored");
    }
  }

  void CheckRequestResult(const vexor::LineResult& result) {
    Require(firstRequest_.has_value(), "a block request was handled");
    if (fixture_.missing) {
      Require(result.outcome == LineOutcome::ImageMissing, "missing image reported");
      return;
    }
    Require(result.size == firstRequest_->size && result.number == firstRequest_->number,
            "size and number read from the line");
    LineOutcome expected = !firstRequest_->frame          ? LineOutcome::ShortRead
                           : firstRequest_->number == 999 ? LineOutcome::IdentitySent
                                                          : LineOutcome::BlockSent;
    Require(result.outcome == expected, "outcome matches the request");
    if (expected == LineOutcome::IdentitySent) {
      Require(SameTime(result.identityTime, kNow), "the identity record's time is the clock's");
    } else {
      Require(result.bytesRead == firstRequest_->bytesRead, "bytes read reported");
    }
  }

  const Fixture& fixture_;
  std::size_t linesPerBox_;
  std::deque<std::string> incoming_;  // lines the device has yet to send
  std::deque<std::string> toHandle_;  // lines of this call still owed an effect, in handling order
  vexor::LineHandler handler_;
  GaugeKind kind_ = GaugeKind::gkPie;  // a port was just chosen
  std::int32_t maximum_ = 0;
  std::int32_t progress_ = 0;
  std::size_t requests_ = 0;                    // block requests this call handled
  std::optional<Expectation> firstRequest_;     // and the first of them
  std::optional<ShownBox> firstBox_;            // the first box this call showed
  std::optional<vexor::EndReason> endPending_;  // a box that ends the program was shown
  std::size_t calls_ = 0;
  bool inBox_ = false;
  bool inHeldCall_ = false;
  bool ended_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<Fixture>& fixtures = Fixtures();
  const Fixture& fixture = fixtures[(input[0] & 0x0F) % fixtures.size()];
  std::size_t linesPerBox = ((input[0] >> 4) + 1) & 3;
  std::vector<std::string> lines = vexor::fuzz::SplitDeviceLines(std::span(input + 1, size - 1));
  Harness harness(fixture, linesPerBox, std::deque<std::string>(lines.begin(), lines.end()));
  harness.Run();
  return 0;
}
