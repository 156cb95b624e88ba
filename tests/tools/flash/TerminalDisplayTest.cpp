// The line handler's terminal display, driven by the real handler with a clock the test moves:
// steps as they are entered, the progress line in a log and on a terminal, boxes and the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <span>

#include "LineHandler.h"
#include "TerminalDisplay.h"
#include "TestFiles.h"
#include "TextCodec.h"
#include "Texts.h"

namespace vexor::flash {
namespace {

using namespace std::chrono_literals;
using vexor::testing::ImageBytes;
using vexor::testing::Pattern;
using vexor::testing::TempDir;
using vexor::testing::WriteFile;

constexpr const char* kDescription = "RFID-X(1-65535) /bild";
constexpr std::size_t kRegion = 20000;

// What the printer wrote, as text.
class Capture {
 public:
  Capture() : file_(::open_memstream(&data_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* File() const { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

class NullSink : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t>) override {}
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class TerminalDisplayTest : public ::testing::Test {
 protected:
  TerminalDisplayTest() {
    image_ = dir_.Path("image.bin");
    WriteFile(image_, ImageBytes(Pattern(100), Pattern(kRegion - 21 - 8), kDescription));
  }

  // The window's step 2 (a port chosen), then blocks 0 to 9 of 0x100 every 300 ms, then 999.
  std::string RunUpdate(bool redraw, bool quiet) {
    Capture out, err;
    Printer printer(out.File(), err.File(), {.redraw = redraw, .quiet = quiet});
    TerminalDisplay display(printer, "", "", true, [this] { return now_; });
    NullSink sink;
    LineHandler handler(display, sink, image_);
    display.SetLabelText(std::string(texts::kSearchingDevice) + "/dev/ttyUSB0");
    display.SetGaugeKind(GaugeKind::gkPie);
    display.SetGaugeVisible(true);
    display.SetPanelText(texts::kStep2);
    for (int block = 0; block < 10; ++block) {
      char line[16];
      std::snprintf(line, sizeof line, "ASK100 %03d", block);
      EXPECT_EQ(handler.Obrab(line).outcome, LineOutcome::BlockSent) << line;
      now_ += 300ms;
    }
    EXPECT_EQ(handler.Obrab("ASK084 999").outcome, LineOutcome::IdentitySent);
    EXPECT_EQ(err.Text(), "");
    return out.Text();
  }

  TempDir dir_;
  std::string image_;
  TerminalDisplay::SteadyClock::time_point now_{};
};

TEST_F(TerminalDisplayTest, ALogGetsTheStepsAndAProgressLineAtMostEverySecond) {
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> result;
    std::string text = RunUpdate(false, false);
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      result.push_back(text.substr(start, end - start));
    }
    return result;
  }();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "UpLoad step 2 of 4: Searching device to /dev/ttyUSB0");
  EXPECT_EQ(lines[1], "UpLoad step 3 of 4: Programming...");
  // Not before a second has passed since the bar started (at 1.2 s: block 4 done), then not
  // within a second of the last line (at 2.4 s: block 8); the end at 3.0 s is too close.
  EXPECT_EQ(lines[2].rfind("  6%  1280 of 20000 bytes  ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind(" 11%  2304 of 20000 bytes  ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "UpLoad step 4 of 4: Test mode");
}

TEST_F(TerminalDisplayTest, ATerminalGetsOneLineRedrawnInPlaceThatStaysAtTheEnd) {
  const std::string out = RunUpdate(true, false);
  // Drawn when the bar starts, then once for each later block (300 ms apart, over the 100 ms
  // limit); block 0's own progress came at the same instant as the start.
  EXPECT_EQ(Count(out, "\r\x1b[K"), 10u) << out;
  const std::size_t step4 = out.find("\nUpLoad step 4 of 4: Test mode\n");
  ASSERT_NE(step4, std::string::npos) << out;
  const std::size_t lastDraw = out.rfind("\r\x1b[K");
  EXPECT_EQ(out.substr(lastDraw + 4, 26), " 12%  2560 of 20000 bytes ") << out;
  EXPECT_EQ(out.find('\n', lastDraw), step4) << "the last drawing must stay on its line";
}

TEST_F(TerminalDisplayTest, QuietPrintsNothingOfTheStory) {
  EXPECT_EQ(RunUpdate(true, true), "");
  EXPECT_EQ(RunUpdate(false, true), "");
}

TEST_F(TerminalDisplayTest, BoxesPrintNothingButTheConversionErrorWhichTheUpdateOutlives) {
  const struct {
    std::string line;
    bool removeImage;
    LineOutcome outcome;
    std::string box;
    std::string printed;
  } cases[] = {
      {"Err     1", false, LineOutcome::DeviceError, "Ошибка \"Несоответствие модели\"", ""},
      {"Err    11", false, LineOutcome::DeviceError, "Ошибка \"Нарушена целостность данных\"", ""},
      {"ASK100 000", true, LineOutcome::ImageMissing, "нет доступа к " + dir_.Path("gone.bin"), ""},
      {"Err   x1", false, LineOutcome::ConversionError, "'x1' is not a valid integer value",
       "error: 'x1' is not a valid integer value (the device's error code is not a number; the "
       "update goes on)\n"},
      // Block 100 lies past the region's end: the log line, decoded.
      {"ASK100 100", false, LineOutcome::ShortRead, "", "log: файл рано окончился 256 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = c.removeImage ? dir_.Path("gone.bin") : image_;
    Capture out, err;
    Printer printer(out.File(), err.File(), {});
    TerminalDisplay display(printer, "", "", true, [this] { return now_; });
    NullSink sink;
    LineHandler handler(display, sink, path);
    // The box's text reaches the outcome line through Obrab's result.
    const LineResult result = handler.Obrab(c.line);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(DecodeCp1251(result.boxText), c.box);
    EXPECT_EQ(out.Text(), c.printed);
  }
}

}  // namespace
}  // namespace vexor::flash

namespace vexor::flash {
namespace {

// A final line (Ctrl-C, a lost port, any outcome) once came with the progress line drawn again
// after it, never ended by a newline.
TEST(PrinterTest, AnOutcomeEndsTheProgressLineForGood) {
  Capture out, err;
  Printer printer(out.File(), err.File(), {.redraw = true});
  printer.Progress("", " 50%  10000 of 20000 bytes");
  printer.Info("", "device: hello");
  printer.Outcome("", "interrupted", true);
  printer.Info("", "later");
  EXPECT_EQ(out.Text(),
            "\r\x1b[K 50%  10000 of 20000 bytes"  // drawn
            "\r\x1b[Kdevice: hello\n"             // cleared for a line
            "\r\x1b[K 50%  10000 of 20000 bytes"  // drawn again below it
            "\n"                                  // ended before the outcome
            "later\n");                           // and never drawn again
  EXPECT_EQ(err.Text(), "interrupted\n");
}

TEST(PrinterTest, TheProgressLineIsCutToTheTerminalsWidth) {
  Capture out, err;
  int columns = 12;
  Printer printer(out.File(), err.File(), {.redraw = true, .columns = [&] { return columns; }});
  printer.Progress("[COM3] ", "100%  20000 of 20000 bytes");
  columns = 0;  // unknown: drawn whole
  printer.Progress("[COM3] ", "100%");
  // One column is kept free: a line filling the last column would leave the cursor below it.
  EXPECT_EQ(out.Text(), "\r\x1b[K[COM3] 100%\r\x1b[K[COM3] 100%");
}

TEST(PrinterTest, FitToColumnsCountsCharactersNotBytes) {
  const struct {
    std::string text;
    int columns;
    std::string fitted;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"abc", 3, "abc"},         {"abc", 10, "abc"},  {"abc", 0, "abc"},
      {"abc", -1, "abc"},   {"Поиск порта", 3, "Пои"}, {"aПоиск", 2, "aП"}, {"", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FitToColumns(c.text, c.columns), c.fitted) << c.text;
}

// Several ports on a terminal: one status line, the tally and each running update's progress,
// redrawn in place and cut to the width; outcome lines come above it, and nothing else.
TEST(PrinterTest, SeveralPortsShareOneStatusLineCutToTheWidth) {
  Capture out, err;
  Printer printer(out.File(), err.File(), {.statusInPlace = true, .columns = [] { return 40; }});
  printer.Status("ports: 0 updated, 0 failed, 2 in progress");
  printer.PortProgress("ttyUSB0", "45%");
  printer.PortProgress("ttyUSB0", "45%");  // no change: not drawn again
  printer.PortDone("ttyUSB0");
  printer.Outcome("", "OK   /dev/ttyUSB0: updated in 2.1 s", false);
  printer.Status("ports: 1 updated");
  printer.PortProgress("ttyUSB1", "searching");
  printer.EndStatus();
  EXPECT_EQ(out.Text(),
            "\r\x1b[Kports: 0 updated, 0 failed, 2 in progre"  // 39 columns, no wrap
            "\r\x1b[Kports: 0 updated, 0 failed, 2 in progre"  // ttyUSB0 45% cut off
            "\r\x1b[Kports: 0 updated, 0 failed, 2 in progre"  // and taken away
            "\r\x1b[KOK   /dev/ttyUSB0: updated in 2.1 s\n"    // the outcome above it
            "\r\x1b[Kports: 0 updated, 0 failed, 2 in progre"  // the line below again
            "\r\x1b[Kports: 1 updated"
            "\r\x1b[Kports: 1 updated  ttyUSB1 searching"
            "\r\x1b[K");  // gone at the end
  EXPECT_EQ(err.Text(), "");
}

// Without a terminal: no line redrawn, no progress; a station's tally as plain lines only when
// asked (-v).
TEST(PrinterTest, WithoutATerminalOnlyLinesAreWritten) {
  for (const bool plainStatus : {false, true}) {
    Capture out, err;
    Printer printer(out.File(), err.File(), {.plainStatus = plainStatus});
    printer.Status("OK 0  FAIL 0  running 1");
    printer.PortProgress("ttyUSB0", "45%");
    printer.Outcome("", "OK   /dev/ttyUSB0: updated in 2.1 s", false);
    EXPECT_EQ(out.Text(),
              std::string(plainStatus ? "OK 0  FAIL 0  running 1\n" : "") +
                  "OK   /dev/ttyUSB0: updated in 2.1 s\n");
  }
}

// -q --watch: the station says what it waits for, even when quiet; with --json on standard error.
TEST(PrinterTest, ANoticeIsPrintedEvenWhenQuiet) {
  for (const bool json : {false, true}) {
    Capture out, err;
    Printer printer(out.File(), err.File(), {.quiet = true, .json = json});
    printer.Info("", "UpLoad step 1 of 4");
    printer.Notice("watching the system's serial ports; Ctrl-C ends");
    EXPECT_EQ((json ? err : out).Text(), "watching the system's serial ports; Ctrl-C ends\n");
    EXPECT_EQ((json ? out : err).Text(), "");
  }
}

}  // namespace
}  // namespace vexor::flash
