// The display operations on the real controls: each one directly, then the line handler driving
// them through the window (block requests, test mode, short reads), the modal boxes, and the end
// of the program.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <optional>

#include "FormFixture.h"
#include "Recorders.h"
#include "TGauge.h"
#include "Texts.h"

namespace vexor::testing {
namespace {

constexpr std::size_t kPayload = 1000;
constexpr std::string_view kDescription = "VXRFID-2 test";
// Comes to 1000 + 13 + 8 = 1021, the gauge maximum that DeviceLines expects. Change the payload or
// the description and it follows by itself, but the progress values written out in the DeviceLines
// rows (256 and 512) also need the total to stay at 512 or more.
constexpr std::int32_t kTotal = kPayload + kDescription.size() + 8;

// The reference stays good only while the form lives. A missing control is reported by Control,
// but the null is then dereferenced, so the name must exist in the form.
TGauge& Gauge(TForm1& form) {
  return *Control<TGauge>(form, "Gauge1");
}
// Works only for controls that are QLabels, which here means Panel1 as well as Label1.
QString Text(TForm1& form, const char* name) {
  return Control<QLabel>(form, name)->text();
}
// Qt counts a widget as visible only when its ancestors are shown too, so this answers usefully
// only after the form's show().
bool Visible(TForm1& form, const char* name) {
  return Control<QWidget>(form, name)->isVisible();
}

// Gives each test a fresh image file, a fake port list and a shown window whose ending is recorded
// instead of carried out. No port is chosen yet; ChosenPort adds that step. The folder and the
// port list are declared before the form, so they outlive it: the port source keeps a pointer to
// ports_.
class FormDisplay : public ::testing::Test {
 public:
  // Public because the BoxCase lambdas reach it from outside the class, to remove or replace the
  // image under a running window.
  const std::string& ImagePath() const { return imagePath_; }

 protected:
  void SetUp() override {
    imagePath_ = WriteImage(dir_, kPayload, kDescription);
    // Must come before Source(), which installs the fake open function only when frames is already
    // set. In the other order a chosen port would be opened for real.
    ports_.frames = &sink_;
    form_ = StartForm(imagePath_, ports_.Source());
    // Replaces the real ending, so a test goes on after the form has asked to end. The status is
    // kept for comparison, and the modal state is sampled at that very moment, since by the time
    // the test looks the box is closed in either case.
    form_->SetTerminator([this](int status) {
      ended_.push_back(status);
      endedWithBoxOpen_ = QApplication::activeModalWidget() != nullptr;
    });
    form_->show();
  }

  TempDir dir_;
  FakePorts ports_{{"ttyUSB0"}, {}};
  std::string imagePath_;
  std::unique_ptr<TForm1> form_;
  RecordingSink sink_;
  // One entry for each request to end, so an empty list means the program went on and two entries
  // would show a double ending.
  std::vector<int> ended_;
  bool endedWithBoxOpen_ = false;
};

// One row: act sees the form only as a Display, while check looks at the actual controls. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct OperationCase {
  const char* name;
  std::function<void(Display&)> act;
  std::function<void(TForm1&)> check;
};

// Takes the parameter through WithParamInterface because FormDisplay already derives from Test;
// TestWithParam would bring in a second Test base.
class DisplayOperation : public FormDisplay, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(DisplayOperation, ChangesTheRealControl) {
  GetParam().act(*form_);
  GetParam().check(*form_);
}

// Windows-1251 for "Поиск" and its UTF-8 reading.
constexpr std::string_view kCp1251Search = "\xcf\xee\xe8\xf1\xea";

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayOperation,
    ::testing::Values(
        OperationCase{"ShowGauge", [](Display& d) { d.SetGaugeVisible(true); },
                      [](TForm1& form) { EXPECT_TRUE(Visible(form, "Gauge1")); }},
        OperationCase{"HideLog", [](Display& d) { d.SetMemoVisible(false); },
                      [](TForm1& form) { EXPECT_FALSE(Visible(form, "Memo1")); }},
        OperationCase{"ShowAsk", [](Display& d) { d.SetAskVisible(true); },
                      [](TForm1& form) { EXPECT_TRUE(Visible(form, "btAsk")); }},
        OperationCase{"LabelTextDecoded", [](Display& d) { d.SetLabelText(kCp1251Search); },
                      [](TForm1& form) { EXPECT_EQ(Text(form, "Label1"), Utf8("Поиск")); }},
        OperationCase{"PanelTextDecoded", [](Display& d) { d.SetPanelText(texts::kStep3); },
                      [](TForm1& form) {
                        EXPECT_EQ(Text(form, "Panel1"), QStringLiteral("UpLoad step 3 of 4"));
                      }},
        OperationCase{"GaugeKindReadBack", [](Display& d) { d.SetGaugeKind(GaugeKind::gkPie); },
                      [](TForm1& form) {
                        EXPECT_EQ(Gauge(form).Kind(), GaugeKind::gkPie);
                        EXPECT_EQ(form.GetGaugeKind(), GaugeKind::gkPie);
                      }},
        // Unequal channels catch a red/blue swap.
        OperationCase{"GaugeColoursAsRgb",
                      [](Display& d) {
                        d.SetGaugeForeColor(0x123456);
                        d.SetGaugeBackColor(0xABCDEF);
                      },
                      [](TForm1& form) {
                        // The highest byte is red and the lowest blue: 0x123456 must come back as
                        // red 0x12, green 0x34, blue 0x56.
                        EXPECT_EQ(Gauge(form).ForeColor(), QColor(0x12, 0x34, 0x56));
                        EXPECT_EQ(Gauge(form).BackColor(), QColor(0xAB, 0xCD, 0xEF));
                      }},
        OperationCase{"GaugeTextOffBorderOn",
                      [](Display& d) {
                        // Both values are the opposite of the gauge's starting state (text shown,
                        // no border), so a setter that did nothing would fail the row.
                        d.SetGaugeShowText(false);
                        d.SetGaugeBorder(true);
                      },
                      [](TForm1& form) {
                        EXPECT_FALSE(Gauge(form).ShowText());
                        EXPECT_TRUE(Gauge(form).Border());
                      }},
        OperationCase{"GaugeMaximumAndClampedProgress",
                      [](Display& d) {
                        // The maximum is set first, so 30000 is over it and must read back as
                        // 28623. The check then tries the lower end, where -1 must become 0.
                        d.SetGaugeMaxValue(28623);
                        d.SetGaugeProgress(30000);
                      },
                      [](TForm1& form) {
                        EXPECT_EQ(Gauge(form).MaxValue(), 28623);
                        EXPECT_EQ(Gauge(form).Progress(), 28623);
                        form.SetGaugeProgress(-1);
                        EXPECT_EQ(Gauge(form).Progress(), 0);
                      }},
        OperationCase{
            "StopTimerStopsTimer1",
            [](Display& d) {
              // Control searches the children of a QWidget, which Display does not offer here, so
              // the reference is cast back to the form it came from.
              auto& form = dynamic_cast<TForm1&>(d);
              // The timer is idle in a new window. Unless it is started and seen running first,
              // the final check would pass even if StopTimer1 did nothing.
              form.StartTimer1(std::chrono::milliseconds(1500));
              EXPECT_TRUE(Control<QTimer>(form, "Timer1")->isActive());
              EXPECT_EQ(Control<QTimer>(form, "Timer1")->interval(), 1500);
              EXPECT_EQ(Control<QTimer>(form, "Timer1")->timerType(), Qt::PreciseTimer);
              form.StopTimer1();
            },
            [](TForm1& form) { EXPECT_FALSE(Control<QTimer>(form, "Timer1")->isActive()); }},
        OperationCase{
            "AppendLogDecoded",
            [](Display& d) { d.AppendLog(std::string(texts::kFileEndedEarly) + "256 0"); },
            [](TForm1& form) {
              QStringList lines = LogLines(form);
              ASSERT_EQ(lines.size(), 3) << "path, count, new line";
              EXPECT_EQ(lines.last(), Utf8("файл рано окончился 256 0"));
            }}),
    [](const auto& row) { return std::string(row.param.name); });

// The window in the state the operator's choice of a port leaves it: pie showing, polls running.
class ChosenPort : public FormDisplay {
 protected:
  // The base SetUp has to run first, as it creates the form. The click opens a SinkLink, so later
  // frames land in sink_. The timer is asserted here because DeviceLines checks that it has
  // stopped, which proves nothing unless it was running; a failure here skips the test body.
  void SetUp() override {
    FormDisplay::SetUp();
    form_->RadioGroup1Click(QStringLiteral("ttyUSB0"));
    ASSERT_TRUE(Control<QTimer>(*form_, "Timer1")->isActive());
  }
};

// The device lines to feed in, then the state expected after the last of them; states in between
// are not checked. An empty lastLog leaves the log unchecked.
struct LinesCase {
  const char* name;
  std::vector<std::string> lines;
  const char* panel;
  const char* label;
  bool gaugeVisible;
  std::int32_t progress;
  bool askVisible;
  std::size_t frames;
  std::optional<QString> lastLog;
};

class DeviceLines : public ChosenPort, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(DeviceLines, DriveTheWindowAndThePort) {
  const LinesCase& c = GetParam();
  for (const std::string& line : c.lines) form_->Obrab(line);

  EXPECT_FALSE(Control<QTimer>(*form_, "Timer1")->isActive()) << "polls stop at a block request";
  EXPECT_EQ(Text(*form_, "Panel1"), QString::fromLatin1(c.panel));
  EXPECT_EQ(Text(*form_, "Label1"), QString::fromLatin1(c.label));
  EXPECT_EQ(Visible(*form_, "Gauge1"), c.gaugeVisible);
  EXPECT_EQ(Visible(*form_, "btAsk"), c.askVisible);
  EXPECT_TRUE(Visible(*form_, "Memo1"));
  // The programming display, as the first request set it.
  EXPECT_EQ(Gauge(*form_).Kind(), GaugeKind::gkHorizontalBar);
  EXPECT_EQ(Gauge(*form_).MaxValue(), kTotal);
  // Progress is the end of the requested block, (number + 1) * 256, held to the total. Block 1
  // gives 512, and going back to block 0 lowers it to 256. Block 9 would give 2560, so it shows
  // 1021.
  EXPECT_EQ(Gauge(*form_).Progress(), c.progress);
  EXPECT_EQ(Gauge(*form_).ForeColor(), QColor(0x00, 0xFF, 0x00));
  EXPECT_EQ(Gauge(*form_).BackColor(), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_TRUE(Gauge(*form_).Border());
  EXPECT_TRUE(Gauge(*form_).ShowText());

  // Counts answers of both kinds: block 1, the test mode request and block 0 make three writes. A
  // block past the end writes nothing.
  ASSERT_EQ(sink_.writes.size(), c.frames) << "one write per frame, through the window's sink";
  // 0xC0 closes a SLIP frame, so finding it last shows that the write was not cut short.
  for (const Bytes& frame : sink_.writes) EXPECT_EQ(frame.back(), 0xC0);
  if (c.lastLog) {
    EXPECT_EQ(LogLines(*form_).last(), *c.lastLog);
  }
  // Even a request past the end of the image is only logged; it must not end the program.
  EXPECT_TRUE(ended_.empty());
}

// Lines; then banner, label, bar shown, progress, Ask shown, frames written, last log line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceLines,
    ::testing::Values(
        LinesCase{"FirstBlock", {"ASK100 001"}, "UpLoad step 3 of 4", "Programming...", true, 512, false, 1, QStringLiteral("1")},
        LinesCase{"BlockPastTheEnd", {"ASK100 009"}, "UpLoad step 3 of 4", "Programming...", true, kTotal, false, 0, Utf8("файл рано окончился 256 0")},
        LinesCase{"TestMode", {"ASK100 001", "ASK00A 999"}, "UpLoad step 4 of 4", "Test mode", false, 512, true, 2, std::nullopt},
        LinesCase{"BlockZeroLeavesTestMode", {"ASK100 001", "ASK00A 999", "ASK100 000"}, "UpLoad step 3 of 4", "Programming...", true, 256, true, 3, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(FormDisplay, FramesAreDroppedUntilAPortIsChosen) {
  // The outcome is BlockSent even with no port to write to, so it does not prove that bytes went
  // out; the sink does.
  EXPECT_EQ(form_->Obrab("ASK100 001").outcome, LineOutcome::BlockSent);
  EXPECT_TRUE(sink_.writes.empty());
  form_->RadioGroup1Click(QStringLiteral("ttyUSB0"));
  form_->Obrab("ASK100 002");
  // Exactly one write: the frame for block 1 is gone, not held back and sent once the port opens.
  EXPECT_EQ(sink_.writes.size(), 1u);
}

// When box is false, the icon, title and text are not compared. The closer stops watching after
// its first box, so act may open one at most.
struct BoxCase {
  const char* name;
  std::function<void(FormDisplay&, TForm1&)> act;
  bool box;
  QMessageBox::Icon icon;
  const char* title;
  QString text;  // "%1" stands for the image path
  bool ends;
};

class ModalBox : public FormDisplay, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ModalBox, ShowsWaitsForOkAndEndsWhenItShould) {
  const BoxCase& c = GetParam();
  // It has to exist before act, which does not return until an open box is closed. Where no box
  // appears, nothing is recorded and seen stays false.
  BoxCloser closer;
  c.act(*this, *form_);

  const BoxSeen& seen = closer.Seen();
  ASSERT_EQ(seen.seen, c.box);
  if (c.box) {
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.title, QString::fromLatin1(c.title));
    // Texts without %1 come through arg unchanged, so the rows can share this one comparison.
    EXPECT_EQ(seen.text, c.text.arg(QString::fromStdString(ImagePath())));
    EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  }
  // Compares the whole list, so a row that ends must do so exactly once and with this status.
  EXPECT_EQ(ended_, c.ends ? std::vector<int>{kEndProgramStatus} : std::vector<int>{});
  EXPECT_FALSE(endedWithBoxOpen_) << "the program ends only once the box is closed";
}

// Joins the undecoded bytes, as the form does its own decoding. With texts::kReasonModel the box
// then reads Ошибка "Несоответствие модели".
std::string Quoted(std::string_view reason) {
  return std::string(texts::kErrorPrefix) + "\"" + std::string(reason) + "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModalBox,
    ::testing::Values(
        BoxCase{"ErrorDialog",
                [](FormDisplay&, TForm1& f) { f.ShowErrorDialog(Quoted(texts::kReasonModel)); },
                true, QMessageBox::Critical, "Error", Utf8("Ошибка \"Несоответствие модели\""),
                false},
        BoxCase{"MessageBox", [](FormDisplay&, TForm1& f) { f.ShowMessageBox(texts::kNoAccessTo); },
                true, QMessageBox::NoIcon, "Error", Utf8("нет доступа к "), false},
        BoxCase{"ConversionError",
                [](FormDisplay&, TForm1& f) {
                  f.ShowConversionError("'1 ' is not a valid integer value");
                },
                true, QMessageBox::Critical, "Prg_Vexor", "'1 ' is not a valid integer value",
                false},
        BoxCase{"DeviceErrorEndsProgram", [](FormDisplay&, TForm1& f) { f.Obrab("Err   1"); }, true,
                QMessageBox::Critical, "Error", Utf8("Ошибка \"Несоответствие модели\""), true},
        BoxCase{"IntegrityErrorEndsProgram", [](FormDisplay&, TForm1& f) { f.Obrab("Err   11"); },
                true, QMessageBox::Critical, "Error",
                Utf8("Ошибка \"Нарушена целостность данных\""), true},
        BoxCase{"CodeTenIsIgnored", [](FormDisplay&, TForm1& f) { f.Obrab("Err   10"); }, false,
                QMessageBox::NoIcon, "", "", false},
        BoxCase{"BadCodeShowsStandardBoxAndGoesOn",
                [](FormDisplay&, TForm1& f) { f.Obrab("Err   1 "); }, true, QMessageBox::Critical,
                "Prg_Vexor", "'1 ' is not a valid integer value", false},
        BoxCase{"MissingImageEndsProgram",
                [](FormDisplay& fixture, TForm1& f) {
                  // The window has already started with this image, so the loss is noticed only
                  // when a block is requested. No port is chosen, and the box must appear all the
                  // same.
                  std::filesystem::remove(fixture.ImagePath());
                  f.Obrab("ASK100 001");
                },
                true, QMessageBox::NoIcon, "Error", Utf8("нет доступа к %1"), true},
        // Another file in the image's place mid-update: the same box and end as a missing one.
        BoxCase{"ChangedImageEndsProgram",
                [](FormDisplay& fixture, TForm1& f) {
                  // The first request is served from the original file. The copy then renamed over
                  // it has the same path, size and bytes, so the row passes only if the form
                  // notices a different file and not just different contents.
                  f.Obrab("ASK100 000");
                  const std::string& path = fixture.ImagePath();
                  std::filesystem::copy_file(path, path + ".new");
                  std::filesystem::rename(path + ".new", path);
                  f.Obrab("ASK100 001");
                },
                true, QMessageBox::NoIcon, "Error", "the image changed during the update: %1",
                true}),
    [](const auto& row) { return std::string(row.param.name); });

// The real ending: a device error report, its dialog closed, and the process is gone with a
// failure status before anything else runs.
TEST(EndProgramDeathTest, DeviceErrorEndsTheProcess) {
  // The block runs in a child process, and no terminator is set, so the form's own ending acts. If
  // Obrab returned, exit(0) would give a status other than kEndProgramStatus and fail the test,
  // with the stderr line showing how far it got.
  EXPECT_EXIT(
      {
        TempDir dir;
        FakePorts ports;
        auto form = StartForm(WriteImage(dir, kPayload, kDescription), ports.Source());
        BoxCloser closer;
        form->Obrab("Err   2");
        std::fprintf(stderr, "still running\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(kEndProgramStatus), "");
}

}  // namespace
}  // namespace vexor::testing
