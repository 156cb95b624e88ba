// Obrab, watched through a recording display and a recording sink.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LineHandler.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "TextCodec.h"

namespace vexor {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::RecordingDisplay;
using testing::RecordingSink;
using testing::TempDir;
using Calls = std::vector<std::string>;

// The shipped description (57 bytes) over a payload that makes T = 28623, behind a prefix that
// stands for the program itself.
const std::string kDescription = "VXRFID(1-65535) /bild 19:49 02.06.16 /code 19:49 02.06.16";
// T counts the payload, the description and the eight trailer bytes: 28558 + 57 + 8. Block 111 of
// 256 bytes starts at 28416 and finds 207 bytes left, which the short-read tests rely on.
constexpr std::int32_t kTotal = 28623;
// With a prefix in front, an offset counted from the start of the file instead of the region
// yields the wrong bytes.
const Bytes kPrefix = testing::Pattern(777, 5);
const Bytes kImage = testing::ImageBytes(kPrefix, testing::Pattern(kTotal - 57 - 8), kDescription);

// Region bytes [offset, offset + size).
Bytes Region(std::size_t offset, std::size_t size) {
  // Offsets count from the first payload byte. Nothing is clamped, so offset + size must not
  // exceed kTotal.
  auto start = kImage.begin() + static_cast<std::ptrdiff_t>(kPrefix.size() + offset);
  return Bytes(start, start + static_cast<std::ptrdiff_t>(size));
}

// The stamp of the fixed clock below, little-endian.
constexpr LocalDateTime kNow{2016, 6, 2, 19, 49, 30};
const Bytes kStamp{0x2F, 0x9E, 0xC2, 0x20};

// The first `size` bytes the block buffer holds after the identity record of "VXRFID(1-65535)".
Bytes IdentityFrameData(std::size_t size) {
  // Starts as zeros, puts the name at 0 and the stamp at 58, and cuts both to the size asked. Ten
  // bytes hold just "VXRFID(1-6"; 512 bytes hold the whole record, with zeros from byte 62 on.
  Bytes record(size, 0);
  std::string name = "VXRFID(1-65535)";
  for (std::size_t i = 0; i < name.size() && i < size; ++i) record[i] = name[i];
  for (std::size_t i = 0; i < 4 && 58 + i < size; ++i) record[58 + i] = kStamp[i];
  return record;
}

// The calls that switch the display to step 3, in their exact order; the maximum is the region's
// total. They are expected when a request finds the pie gauge, and again at block 0 even if the
// bar is already shown.
Calls ProgrammingDisplay(std::int32_t maximum) {
  return {"Label(Programming...)",
          "Panel(UpLoad step 3 of 4)",
          "GaugeKind(bar)",
          "Back(FFFFFF)",
          "Fore(00FF00)",
          "ShowText(1)",
          "Border(1)",
          "Max(" + std::to_string(maximum) + ")",
          "Progress(0)",
          "GaugeVisible(1)"};
}

// The calls for block number 999. They set no progress and no maximum, so the bar keeps its last
// values while hidden.
const Calls kTestModeDisplay{"GaugeVisible(0)", "MemoVisible(1)", "Label(Test mode)",
                             "Panel(UpLoad step 4 of 4)", "AskVisible(1)"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Undoes the SLIP stuffing of one frame; fails the test when it is not a single valid frame.
Bytes Unstuff(const Bytes& frame) {
  Bytes data;
  EXPECT_FALSE(frame.empty());
  if (frame.empty()) return data;
  EXPECT_EQ(frame.back(), 0xC0) << "a frame ends with the end byte";
  // Stops before the last byte, the end mark checked above. A frame that is a lone 0xC0 therefore
  // gives empty contents, as for a request of size zero.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    if (frame[i] == 0xC0) {
      ADD_FAILURE() << "raw end byte inside the frame at " << i;
    } else if (frame[i] == 0xDB) {
      // The bound keeps the end mark from being taken as the second half of an escape. In DB C0
      // nothing is left to pair with DB, so next becomes 0 and the check below fails.
      std::uint8_t next = i + 2 < frame.size() ? frame[++i] : 0;
      EXPECT_TRUE(next == 0xDC || next == 0xDD) << "bad escape at " << i;
      // DB DC stands for C0 and DB DD for DB, so 01 DB DC C0 unstuffs to 01 C0.
      data.push_back(next == 0xDC ? 0xC0 : 0xDB);
    } else {
      data.push_back(frame[i]);
    }
  }
  return data;
}

// Takes each write to the sink as one whole frame; a frame split over two writes would fail in
// Unstuff.
std::vector<Bytes> UnstuffAll(const std::vector<Bytes>& frames) {
  std::vector<Bytes> data;
  for (const Bytes& frame : frames) data.push_back(Unstuff(frame));
  return data;
}

// Joins a handler to a recording display and sink, a real image file and a fixed clock. A test
// feeds lines to Obrab, then compares the recorded calls and the unstuffed frames with what it
// expects.
class LineHandlerTest : public ::testing::Test {
 protected:
  LineHandlerTest() {
    // The members are built before this body runs, so handler_ already exists when the image is
    // written. That works because the file is opened at a request and not at construction.
    testing::WriteFile(path_, kImage);
    // Lets the display hand lines back to the handler while one of its boxes is open.
    display_.handler = &handler_;
  }

  std::vector<Bytes> Sent() const { return UnstuffAll(sink_.writes); }

  TempDir dir_;
  std::string path_ = dir_.Path("vexor-image.bin");
  RecordingDisplay display_;
  RecordingSink sink_;
  // Declared last because it is built from the display, the sink and the path, and so it is also
  // destroyed before them.
  LineHandler handler_{display_, sink_, path_, [] { return kNow; }};
};

struct LineCase {
  std::string name;
  // The pie stands for polling and the bar for an update under way. The same request can therefore
  // produce different display calls.
  GaugeKind startKind;
  std::string line;
  LineOutcome outcome;
  Calls calls;
  std::vector<Bytes> sent;  // frame contents, unstuffed
};

class OneLineTest : public LineHandlerTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(OneLineTest, DisplayCallsAndFramesInOrder) {
  const LineCase& c = GetParam();
  // Sets the gauge without leaving a recorded call, so the expected list begins with what the line
  // itself causes.
  display_.StartAs(c.startKind);
  const LineResult result = handler_.Obrab(c.line);
  EXPECT_EQ(result.outcome, c.outcome);
  // Any block request stops the polls for good, whatever becomes of it; nothing else does.
  EXPECT_EQ(result.stopPolling, c.line.starts_with("ASK"));
  // Whole lists are compared, so an extra call or a changed order fails as surely as a missing
  // one.
  EXPECT_EQ(display_.calls, c.calls);
  EXPECT_EQ(Sent(), c.sent);
}

// The box as the recorder writes it down. LineResult::boxText carries the same wording without the
// wrapper, in Windows-1251.
std::string ErrorText(const std::string& reason) {
  return "ErrorDialog(Ошибка \"" + reason + "\")";
}

// A request is ASK, three hexadecimal digits of block size, one separator and three decimal digits
// of block number. The bar moves to size * (number + 1), even past the end: ASK100 111 gives 256 *
// 112 = 28672. A report is Err with its code in the seventh to ninth characters; the three before
// the code are not looked at, as the ErrXYZ row shows.
std::vector<LineCase> LineCases() {
  const auto pie = GaugeKind::gkPie;
  const auto bar = GaugeKind::gkHorizontalBar;
  // The gauge is hidden before the box opens, and the end is reported after it closes.
  const Calls modelError{"GaugeVisible(0)", ErrorText("Несоответствие модели"), "End(DeviceError)"};
  const Calls unknownError{"GaugeVisible(0)", ErrorText("Неизвестная ошибка"), "End(DeviceError)"};
  // No End call follows, because a code that is not a number leaves the handler running. The field
  // is quoted as cut from the line, so "Err   1 " reports '1 ' with its blank.
  auto conversion = [](const std::string& field) {
    return Calls{"GaugeVisible(0)",
                 "ConversionError('" + field + "' is not a valid integer value)"};
  };
  return {
      // Block requests.
      {"FirstBlockAfterPolling",
       pie,
       "ASK100 001",
       LineOutcome::BlockSent,
       Join({ProgrammingDisplay(kTotal), {"Progress(512)"}}),
       {Region(256, 256)}},
      {"AskAlone",
       pie,
       "ASK",
       LineOutcome::BlockSent,
       Join({ProgrammingDisplay(kTotal), {"Progress(0)"}}),
       {{}}},
      {"BlockZeroRestartsTheBar",
       bar,
       "ASK100 000",
       LineOutcome::BlockSent,
       Join({ProgrammingDisplay(kTotal), {"Progress(256)"}}),
       {Region(0, 256)}},
      {"BarLeavesTheTextsAlone",
       bar,
       "ASK100 005",
       LineOutcome::BlockSent,
       {"Progress(1536)"},
       {Region(1280, 256)}},
      {"LargestBlock",
       bar,
       "ASKfff 005",
       LineOutcome::BlockSent,
       {"Progress(24570)"},
       {Region(5 * 4095, 4095)}},
      {"TrailingCharactersIgnored",
       bar,
       "ASK100 002 and more",
       LineOutcome::BlockSent,
       {"Progress(768)"},
       {Region(512, 256)}},
      // Short reads: one log line, nothing sent.
      {"PartlyPastTheEnd",
       bar,
       "ASK100 111",
       LineOutcome::ShortRead,
       {"Progress(28672)", "Log(файл рано окончился 256 207)"},
       {}},
      {"WhollyPastTheEnd",
       bar,
       "ASK100 200",
       LineOutcome::ShortRead,
       {"Progress(51456)", "Log(файл рано окончился 256 0)"},
       {}},
      {"NegativeBlockNumber",
       bar,
       "ASK100 -01",
       LineOutcome::ShortRead,
       {"Progress(0)", "Log(файл рано окончился 256 0)"},
       {}},
      // Test mode.
      {"TestModeFromPie",
       pie,
       "ASK00A 999",
       LineOutcome::IdentitySent,
       Join({ProgrammingDisplay(kTotal), kTestModeDisplay}),
       {IdentityFrameData(10)}},
      {"TestModeFromBar",
       bar,
       "ASK00A 999",
       LineOutcome::IdentitySent,
       Join({kTestModeDisplay}),
       {IdentityFrameData(10)}},
      {"TestModeZerosPastTheRecord",
       bar,
       "ASK200 999",
       LineOutcome::IdentitySent,
       Join({kTestModeDisplay}),
       {IdentityFrameData(512)}},
      // Neither request nor report: nothing at all.
      {"LowerCaseAsk", pie, "ask100 001", LineOutcome::Ignored, {}, {}},
      {"AskFromSecondCharacter", pie, " ASK100 001", LineOutcome::Ignored, {}, {}},
      {"TooShortForAsk", pie, "AS", LineOutcome::Ignored, {}, {}},
      {"UpperCaseErr", pie, "ERR   001", LineOutcome::Ignored, {}, {}},
      {"DeviceChatter", pie, "Hello 1.0", LineOutcome::Ignored, {}, {}},
      // Error reports.
      {"ModelMismatch", bar, "Err   001", LineOutcome::DeviceError, modelError, {}},
      {"ShortCodeField", bar, "Err   1", LineOutcome::DeviceError, modelError, {}},
      {"LeadingBlankCode", bar, "ErrXYZ  1", LineOutcome::DeviceError, modelError, {}},
      {"NumberMismatch",
       bar,
       "Err   002",
       LineOutcome::DeviceError,
       {"GaugeVisible(0)", ErrorText("Несоответствие номера"), "End(DeviceError)"},
       {}},
      {"IntegrityViolated",
       bar,
       "Err   011 trailing text",
       LineOutcome::DeviceError,
       {"GaugeVisible(0)", ErrorText("Нарушена целостность данных"), "End(DeviceError)"},
       {}},
      {"UnknownCode", bar, "Err   003", LineOutcome::DeviceError, unknownError, {}},
      {"UnknownZeroCode", bar, "Err   000", LineOutcome::DeviceError, unknownError, {}},
      {"UnknownNegativeCode", bar, "Err   -01", LineOutcome::DeviceError, unknownError, {}},
      {"Code10OnlyHidesTheGauge",
       bar,
       "Err   010",
       LineOutcome::ErrorIgnored,
       {"GaugeVisible(0)"},
       {}},
      {"Code10Short", pie, "Err   10", LineOutcome::ErrorIgnored, {"GaugeVisible(0)"}, {}},
      {"TrailingBlankIsAConversionError",
       bar,
       "Err   1 ",
       LineOutcome::ConversionError,
       conversion("1 "),
       {}},
      {"NoCodeField", bar, "Err", LineOutcome::ConversionError, conversion(""), {}},
      {"LettersInTheCode", bar, "Err   abc", LineOutcome::ConversionError, conversion("abc"), {}},
  };
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lines, OneLineTest, ::testing::ValuesIn(LineCases()),
                         [](const auto& row) { return row.param.name; });

TEST_F(LineHandlerTest, ReportsWhatTheRequestAsked) {
  LineResult result = handler_.Obrab("ASK100 111");
  EXPECT_EQ(result.size, 256);
  EXPECT_EQ(result.number, 111);
  // Block 111 starts at 111 * 256 = 28416, and 28623 - 28416 leaves 207 bytes.
  EXPECT_EQ(result.bytesRead, 207);
  EXPECT_EQ(handler_.ImageTotal(), kTotal);
  result = handler_.Obrab("ASK00A 999");
  EXPECT_EQ(result.outcome, LineOutcome::IdentitySent);
  // The time put into the identity frame is reported too, and it comes from the handler's clock.
  EXPECT_EQ(result.identityTime.year, kNow.year);
  EXPECT_EQ(result.identityTime.second, kNow.second);
  result = handler_.Obrab("Err   011");
  EXPECT_EQ(result.errorCode, 11);
  EXPECT_FALSE(result.stopPolling);
  EXPECT_EQ(DecodeCp1251(result.boxText), "Ошибка \"Нарушена целостность данных\"");
}

// One handler takes all five requests, so each depends on what the earlier ones left behind. The
// last request shows that block 0 brings back the step 3 texts even out of test mode.
TEST_F(LineHandlerTest, AWholeUpdateMovesThroughStepsThreeAndFour) {
  const char* lines[] = {"ASK100 000", "ASK100 001", "ASK00A 999", "ASK100 002", "ASK100 000"};
  for (const char* line : lines) EXPECT_TRUE(handler_.Obrab(line).stopPolling) << line;
  EXPECT_EQ(display_.calls,
            Join({ProgrammingDisplay(kTotal),
                  {"Progress(256)"},
                  {"Progress(512)"},
                  kTestModeDisplay,
                  // In test mode ordinary blocks move the hidden bar and leave the texts.
                  {"Progress(768)"},
                  ProgrammingDisplay(kTotal),
                  {"Progress(256)"}}));
  EXPECT_EQ(Sent(), (std::vector<Bytes>{Region(0, 256), Region(256, 256), IdentityFrameData(10),
                                        Region(512, 256), Region(0, 256)}));
}

// Each request opens the file anew, and finds the version the update began with or the update
// ends: a device is never served a mix of two images. The next update serves the new version.
TEST_F(LineHandlerTest, AnotherVersionOfTheImageMidUpdateEndsItWithItsBox) {
  // It has no prefix and a shorter payload, so its size, its T and the place of its region all
  // differ from kImage.
  const Bytes other = testing::ImageBytes({}, testing::Pattern(100, 77), "OTHER x");
  const struct {
    std::string change;
    std::function<void(const std::string& path)> make;
  } cases[] = {
      {"replaced by another image",
       [&](const std::string& p) {
         // Writing beside the image and renaming puts a different file under the same name, as an
         // installer would, instead of altering the old one.
         testing::WriteFile(p + ".new", other);
         std::filesystem::rename(p + ".new", p);
       }},
      {"rewritten in place, same size",
       [](const std::string& p) {
         Bytes bytes = kImage;
         // Region byte 20 lies in block 1, which has been sent by then. The block asked for next,
         // bytes 32 to 47, is unchanged, and the request must be refused all the same.
         bytes[kPrefix.size() + 20] ^= 1;
         testing::WriteFile(p, bytes);
         // Within the file system's clock tick the time alone might not differ.
         std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + 1s);
       }},
      {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, 5000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Undoes the change of the previous row before a new handler starts its update.
    testing::WriteFile(path_, kImage);
    RecordingDisplay display;
    RecordingSink sink;
    LineHandler handler(display, sink, path_, [] { return kNow; });
    display.StartAs(GaugeKind::gkHorizontalBar);
    EXPECT_EQ(handler.Obrab("ASK010 000").outcome, LineOutcome::BlockSent);
    EXPECT_EQ(handler.Obrab("ASK010 001").outcome, LineOutcome::BlockSent);
    c.make(path_);
    // Drops the progress of the two good blocks, so that the refused request's calls stand alone.
    display.calls.clear();
    const LineResult result = handler.Obrab("ASK010 002");
    EXPECT_EQ(result.outcome, LineOutcome::ImageChanged);
    EXPECT_EQ(result.boxText, "the image changed during the update: " + path_);
    EXPECT_EQ(display.calls,
              (Calls{"MessageBox(the image changed during the update: " + path_ + ")",
                     "End(ImageMissing)"}));
    // The two frames sent before the change are all there is; the refused request wrote nothing.
    EXPECT_EQ(UnstuffAll(sink.writes), (std::vector<Bytes>{Region(0, 16), Region(16, 16)}));

    // The next update takes the file as it is now.
    RecordingSink nextSink;
    LineHandler next(display, nextSink, path_, [] { return kNow; });
    // What the request yields depends on the row, since the file cut to 5000 bytes has lost its
    // trailer. The test therefore rules out one outcome and names no other.
    EXPECT_NE(next.Obrab("ASK010 000").outcome, LineOutcome::ImageChanged);
  }
}

// The image check runs once per update, at its first request, on the file that request opened;
// its refusal is the box's text and ends the program.
TEST_F(LineHandlerTest, TheImageCheckRunsOnceAndItsRefusalEndsTheUpdate) {
  // An empty text accepts the image; anything else refuses it and becomes the text of the box.
  for (const std::string& refusal : {std::string(), std::string("untrusted: no signature")}) {
    SCOPED_TRACE(refusal);
    RecordingDisplay display;
    RecordingSink sink;
    int checks = 0;
    std::int64_t sizeSeen = 0;
    LineHandler handler(
        display, sink, path_, [] { return kNow; },
        [&](ImageRequestReader& image) {
          ++checks;
          sizeSeen = image.FileSize();
          return refusal;
        });
    // Starting from the pie would make an accepted first request show the step 3 texts. None
    // appear among the calls after a refusal, so the check comes before the display is touched.
    display.StartAs(GaugeKind::gkPie);
    const LineResult first = handler.Obrab("ASK010 000");
    // The second request must not run the check again, whether the update goes on or has already
    // ended.
    handler.Obrab("ASK010 001");
    EXPECT_EQ(checks, 1);
    // The size covers the whole file, 777 + 28623 = 29400 bytes, and not the region alone.
    EXPECT_EQ(sizeSeen, static_cast<std::int64_t>(kImage.size()));
    if (refusal.empty()) {
      EXPECT_EQ(first.outcome, LineOutcome::BlockSent);
      EXPECT_EQ(UnstuffAll(sink.writes), (std::vector<Bytes>{Region(0, 16), Region(16, 16)}));
    } else {
      EXPECT_EQ(first.outcome, LineOutcome::ImageRefused);
      EXPECT_TRUE(first.stopPolling);
      EXPECT_EQ(display.calls, (Calls{"MessageBox(" + refusal + ")", "End(ImageMissing)"}));
      EXPECT_TRUE(sink.writes.empty());
    }
  }
}

TEST_F(LineHandlerTest, AnImageTooShortForATrailerIsAShortRead) {
  display_.StartAs(GaugeKind::gkHorizontalBar);
  // Replaces the image before the handler's first request, so this counts as the image the update
  // began with and not as a change to it.
  testing::WriteFile(path_, {1, 2, 3});
  EXPECT_EQ(handler_.Obrab("ASK100 005").outcome, LineOutcome::ShortRead);
  // Only the last call is compared: 256 bytes were wanted and none read.
  EXPECT_EQ(display_.calls.back(), "Log(файл рано окончился 256 0)");
  EXPECT_TRUE(sink_.writes.empty());
}

TEST(LineHandlerMissingImageTest, NamesTheFileAndEndsTheProgram) {
  TempDir dir;
  // A missing file, a missing file with a Cyrillic name, and a directory, which exists but cannot
  // serve as an image.
  for (const std::string& path :
       {dir.Path("gone.bin"), dir.Path("прошивка.bin"), dir.Root().string()}) {
    RecordingDisplay display;
    RecordingSink sink;
    LineHandler handler(display, sink, path, [] { return kNow; });
    const LineResult result = handler.Obrab("ASK100 001");
    EXPECT_EQ(result.outcome, LineOutcome::ImageMissing) << path;
    EXPECT_TRUE(result.stopPolling) << path;
    EXPECT_EQ(DecodeCp1251(result.boxText), "нет доступа к " + path) << path;
    // The box is the first call, so a missing image is noticed before the display switches to step
    // 3.
    EXPECT_EQ(display.calls, (Calls{"MessageBox(нет доступа к " + path + ")", "End(ImageMissing)"}))
        << path;
    EXPECT_TRUE(sink.writes.empty()) << path;
  }
}

// The lines each ending gets afterwards: none of them may do anything.
TEST_F(LineHandlerTest, LinesAfterTheEndDoNothing) {
  struct {
    std::string ending;
    bool removeImage;
  } cases[] = {{"Err   001", false}, {"Err   777", false}, {"ASK100 001", true}};
  // The rows end the handler by a known error code, by an unknown one and by a missing image.
  for (const auto& c : cases) {
    RecordingDisplay display;
    RecordingSink sink;
    std::string path = c.removeImage ? dir_.Path("absent") : path_;
    LineHandler handler(display, sink, path, [] { return kNow; });
    handler.Obrab(c.ending);
    // Stops the test if the handler has not ended, since the lines below would then be handled as
    // usual.
    ASSERT_EQ(display.calls.back().substr(0, 4), "End(") << c.ending;
    Calls atEnd = display.calls;
    // A block request, test mode, an error, the code that merely hides the gauge, and a malformed
    // code: each would touch the display or the sink if it were still handled.
    for (const char* line : {"ASK100 000", "ASK00A 999", "Err   001", "Err   010", "Err   1 "}) {
      EXPECT_EQ(handler.Obrab(line).outcome, LineOutcome::AfterEnd) << c.ending << " / " << line;
    }
    EXPECT_EQ(display.calls, atEnd) << c.ending;
    EXPECT_TRUE(sink.writes.empty()) << c.ending;
  }
}

// Lines that arrive while a box waits are held: dropped when the box ends the program.
TEST_F(LineHandlerTest, LinesDuringABoxThatEndsTheProgramAreDropped) {
  struct {
    std::string line;
    bool removeImage;
    Calls calls;
  } cases[] = {
      {"Err   002",
       false,
       {"GaugeVisible(0)", ErrorText("Несоответствие номера"), "End(DeviceError)"}},
      {"ASK100 001",
       true,
       {"MessageBox(нет доступа к " + dir_.Path("absent") + ")", "End(ImageMissing)"}},
  };
  for (const auto& c : cases) {
    RecordingDisplay display;
    RecordingSink sink;
    LineHandler handler(display, sink, c.removeImage ? dir_.Path("absent") : path_,
                        [] { return kNow; });
    // Without this the display has no handler to pass the lines to while its box is open.
    display.handler = &handler;
    // One inner list for each box, in the order the boxes open; its lines are fed in while that
    // box waits.
    display.linesDuringBoxes = {{"ASK100 001", "Err   001", "Err   1 ", "ASK00A 999"}};
    handler.Obrab(c.line);
    // Obrab returns Held at once for each line and handles none of them inside the box.
    EXPECT_EQ(display.outcomesDuringBox, std::vector<LineOutcome>(4, LineOutcome::Held)) << c.line;
    EXPECT_EQ(display.calls, c.calls) << c.line;
    EXPECT_TRUE(sink.writes.empty()) << c.line;
  }
}

// After the conversion-error box, which does not end the program, held lines run in order.
TEST_F(LineHandlerTest, LinesDuringTheConversionErrorBoxRunAfterItInOrder) {
  display_.StartAs(GaugeKind::gkHorizontalBar);
  display_.linesDuringBoxes = {{"ASK100 001", "Hello", "ASK100 002"}};
  const LineResult result = handler_.Obrab("Err   x");
  EXPECT_EQ(result.outcome, LineOutcome::ConversionError);
  // The held requests stop the polls: the caller hears it from the line that opened the box.
  EXPECT_TRUE(result.stopPolling);
  EXPECT_EQ(DecodeCp1251(result.boxText), "'x' is not a valid integer value");
  // Even "Hello", which would be ignored at any other time, is held; lines are not sorted by kind
  // until the box has closed.
  EXPECT_EQ(display_.outcomesDuringBox, std::vector<LineOutcome>(3, LineOutcome::Held));
  // Both Progress calls come after the box, and they are there as soon as Obrab returns, so the
  // held lines run within the call that opened the box.
  EXPECT_EQ(display_.calls,
            (Calls{"GaugeVisible(0)", "ConversionError('x' is not a valid integer value)",
                   "Progress(512)", "Progress(768)"}));
  EXPECT_EQ(Sent(), (std::vector<Bytes>{Region(256, 256), Region(512, 256)}));
}

// A held line may itself open a box: lines arriving then join the queue behind the others, and
// an ending among them drops whatever is still held.
TEST_F(LineHandlerTest, HeldLinesThatOpenBoxesKeepTheOrderAndAnEndDropsTheRest) {
  display_.StartAs(GaugeKind::gkHorizontalBar);
  // The first box leaves "Err   y" and block 1 waiting. Handling "Err   y" opens the second box,
  // whose three lines queue behind block 1. Blocks 1 and 2 are then sent, "Err   001" ends the
  // program, and block 3 is dropped.
  display_.linesDuringBoxes = {{"Err   y", "ASK100 001"},
                               {"ASK100 002", "Err   001", "ASK100 003"}};
  handler_.Obrab("Err   x");
  // Two lines from the first box and three from the second; the last counts as held although it is
  // dropped later.
  EXPECT_EQ(display_.outcomesDuringBox, std::vector<LineOutcome>(5, LineOutcome::Held));
  EXPECT_EQ(display_.calls,
            (Calls{"GaugeVisible(0)", "ConversionError('x' is not a valid integer value)",
                   "GaugeVisible(0)", "ConversionError('y' is not a valid integer value)",
                   "Progress(512)", "Progress(768)", "GaugeVisible(0)",
                   ErrorText("Несоответствие модели"), "End(DeviceError)"}));
  EXPECT_EQ(Sent(), (std::vector<Bytes>{Region(256, 256), Region(512, 256)}));
  // The same request that was dropped from the queue is turned away when it comes again after the
  // end.
  EXPECT_EQ(handler_.Obrab("ASK100 003").outcome, LineOutcome::AfterEnd);
}

}  // namespace
}  // namespace vexor
