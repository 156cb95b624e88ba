// The operator's actions and the link's faults, with the test playing the device on the other
// side of a raw pseudo-terminal so every byte the window sends can be seen: the port choice and
// the polls, the pie, Ask, Test, line endings and long lines, short reads, a vanished image, a
// port that will not open and a port lost mid-update.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>

#include "HeldPort.h"
#include "LinkFixture.h"
#include "Messages.h"
#include "TextCodec.h"
#include "Texts.h"

namespace vexor::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPayload = 1000;
constexpr std::string_view kDescription = "VXRFID-2 actions";
const std::string kPoll(kPollMessage.begin(), kPollMessage.end());

class LinkedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = WriteImage(dir_, kPayload, kDescription);
    ports_.names = {pty_.slavePath};
    form_ = StartForm(image_, ports_.Source());
    form_->SetTerminator(ends_.Recorder());
    form_->show();
  }

  void ChoosePort() { PortListOf(*form_).SetItemIndex(0); }
  // The device sends bytes; waits until the window has handled `lines` device lines in all.
  void DeviceSends(const std::string& bytes, std::uint64_t lines) {
    pty_.Send(bytes);
    ASSERT_TRUE(WaitFor([&] { return form_->DeviceLinesHandled() >= lines; }))
        << "only " << form_->DeviceLinesHandled() << " lines arrived";
  }

  TempDir dir_;
  PtyPair pty_;
  std::string image_;
  FakePorts ports_;
  std::unique_ptr<TForm1> form_;
  EndRecord ends_;
};

TEST_F(LinkedWindow, PortChoiceStartsStepTwoAndPollsUntilTheFirstRequest) {
  ChoosePort();

  const QString port = QString::fromStdString(pty_.slavePath);
  EXPECT_EQ(TextOf(*form_, "Label1"), QStringLiteral("Searching device to ") + port);
  EXPECT_EQ(TextOf(*form_, "Panel1"), Decoded(texts::kStep2));
  EXPECT_TRUE(PortListOf(*form_).isHidden());
  EXPECT_TRUE(GaugeOf(*form_).isVisible());
  EXPECT_EQ(GaugeOf(*form_).Kind(), GaugeKind::gkPie);
  EXPECT_FALSE(GaugeOf(*form_).ShowText());
  EXPECT_TRUE(TimerOf(*form_).isActive());
  EXPECT_EQ(TimerOf(*form_).interval(), 1500);
  ASSERT_FALSE(form_->PortPath().empty());
  EXPECT_EQ(form_->PortPath(), pty_.slavePath);
  EXPECT_TRUE(form_->ReceiverRunning());

  for (int i = 0; i < 3; ++i) form_->Timer1Timer();
  EXPECT_EQ(ReceiveWhileRunning(pty_, 3 * kPoll.size()), kPoll + kPoll + kPoll);

  DeviceSends("ASK010 000\r", 1);
  EXPECT_FALSE(TimerOf(*form_).isActive()) << "the first request stops the polls";
  const std::string frame = ReceiveWhileRunning(pty_, 17, 500ms);
  EXPECT_EQ(frame.size(), 17u) << "16 data bytes (none special in this block) and the end byte";
  EXPECT_EQ(TextOf(*form_, "Panel1"), Decoded(texts::kStep3));
}

struct PieCase {
  int ticks;
  int progress;
  bool swapped;
};

class PieTicks : public LinkedWindow, public ::testing::WithParamInterface<PieCase> {};

TEST_P(PieTicks, PieGrowsByAFifthOfTwentyAndSwapsColoursEachRound) {
  const PieCase& c = GetParam();
  ChoosePort();
  for (int i = 0; i < c.ticks; ++i) form_->Timer1Timer();

  const TGauge& gauge = GaugeOf(*form_);
  EXPECT_EQ(gauge.Progress(), c.progress);
  EXPECT_EQ(gauge.ForeColor(), c.swapped ? QColor(Qt::green) : QColor(Qt::red));
  EXPECT_EQ(gauge.BackColor(), c.swapped ? QColor(Qt::red) : QColor(Qt::green));
  std::string polls;
  for (int i = 0; i < c.ticks; ++i) polls += kPoll;
  EXPECT_EQ(ReceiveWhileRunning(pty_, polls.size()), polls) << "one poll per tick";
}

INSTANTIATE_TEST_SUITE_P(Ticks, PieTicks,
                         ::testing::Values(PieCase{1, 5, false}, PieCase{19, 95, false},
                                           PieCase{20, 0, true}, PieCase{21, 5, true},
                                           PieCase{40, 0, false}));

class AskPresses : public LinkedWindow, public ::testing::WithParamInterface<int> {};

TEST_P(AskPresses, EachPressSendsOneAskByte) {
  ChoosePort();
  DeviceSends("ASK044 999\r", 1);
  const std::string identity = ReceiveWhileRunning(pty_, 69, 500ms);
  ASSERT_FALSE(identity.empty());
  EXPECT_EQ(static_cast<std::uint8_t>(identity.back()), kSlipEnd);

  auto* ask = Control<QPushButton>(*form_, "btAsk");
  ASSERT_TRUE(ask->isVisible()) << "Ask is shown in test mode";
  for (int i = 0; i < GetParam(); ++i) QTest::mouseClick(ask, Qt::LeftButton);
  EXPECT_EQ(ReceiveWhileRunning(pty_, 100, 300ms), std::string(GetParam(), '\x69'));
}

INSTANTIATE_TEST_SUITE_P(Presses, AskPresses, ::testing::Values(1, 3));

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // as logged
};

class DeviceLines : public LinkedWindow, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DeviceLines, EachLineLoggedOnceAsAssembled) {
  const LineCase& c = GetParam();
  ChoosePort();
  const int before = static_cast<int>(LogLines(*form_).size());
  DeviceSends(c.bytes, c.lines.size());
  QTest::qWait(50);  // nothing more may follow

  QStringList expected;
  for (const std::string& line : c.lines) expected << QString::fromStdString(line);
  EXPECT_EQ(LogLines(*form_).mid(before), expected);
  EXPECT_EQ(form_->DeviceLinesHandled(), c.lines.size());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Endings, DeviceLines,
    ::testing::Values(
        LineCase{"Cr", "hello\r", {"hello"}},
        LineCase{"Lf", "hello\n", {"hello"}},
        LineCase{"CrLf", "hello\r\nworld\r\n", {"hello", "world"}},
        LineCase{"BlankLinesYieldNothing", "\r\n\r\rhello\n\n\r", {"hello"}},
        LineCase{"LongLineKeeps255", std::string(300, 'x') + "\rnext\r", {std::string(255, 'x'), "next"}},
        LineCase{"NulShowsAsTheReplacementCharacter", std::string("A\0B\r", 4), {"A\uFFFDB"}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(LinkedWindow, BlockPastTheEndIsLoggedAndNothingSent) {
  ChoosePort();
  DeviceSends("ASK100 100\r", 1);

  // "файл рано окончился 256 0", right after the request that caused it.
  EXPECT_EQ(LogLines(*form_).mid(LogLines(*form_).size() - 2),
            QStringList({QStringLiteral("ASK100 100"),
                         Decoded(texts::kFileEndedEarly) + QStringLiteral("256 0")}));
  EXPECT_EQ(ReceiveWhileRunning(pty_, 1, 300ms), "");
  EXPECT_TRUE(ends_.statuses.empty());
}

TEST_F(LinkedWindow, ImageRemovedMidUpdateShowsTheBoxAndEnds) {
  ChoosePort();
  DeviceSends("ASK010 000\r", 1);
  ASSERT_EQ(ReceiveWhileRunning(pty_, 17, 500ms).size(), 17u);
  std::filesystem::remove(image_);

  BoxCloser closer;
  DeviceSends("ASK010 001\r", 2);
  ASSERT_TRUE(WaitFor([&] { return !ends_.statuses.empty(); }));

  EXPECT_EQ(closer.Seen().text, Decoded(texts::kNoAccessTo) + QString::fromStdString(image_));
  EXPECT_EQ(closer.Seen().title, QStringLiteral("Error"));
  EXPECT_EQ(ends_.statuses, std::vector<int>{kEndProgramStatus});
  EXPECT_EQ(ReceiveWhileRunning(pty_, 1, 300ms), "") << "nothing is sent for the lost image";
}

TEST_F(LinkedWindow, HangUpMidUpdateIsLoggedOnceAndTheWindowGoesOn) {
  ChoosePort();
  DeviceSends("ASK010 000\r", 1);
  ASSERT_EQ(ReceiveWhileRunning(pty_, 17, 500ms).size(), 17u);

  pty_.master.reset();  // the device is unplugged
  ASSERT_TRUE(WaitFor([&] { return !form_->ReceiverRunning(); }));
  QTest::qWait(50);

  const QStringList log = LogLines(*form_);
  const QString prefix =
      QStringLiteral("port %1 lost: ").arg(QString::fromStdString(pty_.slavePath));
  EXPECT_TRUE(log.last().startsWith(prefix)) << log.last().toStdString();
  EXPECT_EQ(log.filter(QStringLiteral(" lost: ")).size(), 1);
  EXPECT_TRUE(ends_.statuses.empty());
  EXPECT_TRUE(form_->PortLost());

  // The window keeps working: a new search still adds its count line, a press of Ask on the
  // lost port neither blocks nor logs the loss again.
  form_->Button1Click();
  form_->btAskClick();
  QTest::qWait(50);
  EXPECT_EQ(LogLines(*form_).size(), log.size() + 1);
  EXPECT_EQ(LogLines(*form_).filter(QStringLiteral(" lost: ")).size(), 1);
}

enum class Refusal { Missing, HeldByAnother };

struct OpenFailureCase {
  const char* name;
  Refusal refusal;
  const char* reason;  // part of the logged line
};

class PortOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(PortOpenFailure, LoggedAndBackAtStepOneForAnotherChoice) {
  const OpenFailureCase& c = GetParam();
  TempDir dir;
  PtyPair bad;
  PtyPair good;
  vexor::UniqueFd holder;
  std::string badPath = bad.slavePath;
  if (c.refusal == Refusal::Missing) badPath = dir.Path("ttyGone");
  if (c.refusal == Refusal::HeldByAnother) holder = HoldLocked(badPath);
  // The probe was passed when the list was filled; the port fails only when chosen.
  FakePorts ports{{badPath, good.slavePath}, {}};
  auto form = StartForm(WriteImage(dir, kPayload, kDescription), ports.Source());
  form->show();
  TRadioGroup& list = PortListOf(*form);
  const int badIndex = static_cast<int>(list.Items().indexOf(QString::fromStdString(badPath)));
  ASSERT_GE(badIndex, 0);

  list.SetItemIndex(badIndex);

  const QString logged = LogLines(*form).last();
  EXPECT_TRUE(logged.contains(QString::fromStdString(badPath))) << logged.toStdString();
  EXPECT_TRUE(logged.contains(QString::fromUtf8(c.reason))) << logged.toStdString();
  EXPECT_EQ(TextOf(*form, "Label1"), Decoded(texts::kSelectPort));
  EXPECT_EQ(TextOf(*form, "Panel1"), Decoded(texts::kStep1));
  EXPECT_FALSE(GaugeOf(*form).isVisible());
  EXPECT_FALSE(TimerOf(*form).isActive());
  EXPECT_TRUE(list.isVisible());
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(form->PortPath(), "");

  form->Timer1Timer();  // a stray tick has no port to write to
  EXPECT_EQ(AsText(bad.Receive(1, 100ms)), "");

  // Another port can be chosen, and the same one again.
  list.SetItemIndex(1 - badIndex);
  EXPECT_EQ(TextOf(*form, "Panel1"), Decoded(texts::kStep2));
  ASSERT_FALSE(form->PortPath().empty());
  EXPECT_EQ(form->PortPath(), good.slavePath);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reasons, PortOpenFailure,
    ::testing::Values(OpenFailureCase{"Missing", Refusal::Missing, "No such file or directory"},
                      OpenFailureCase{"HeldByAnother", Refusal::HeldByAnother, "busy"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// Test presses: with ports listed it chooses the last one first; with none it still hands the
// fixed line to the handler.
TEST(TestButton, WithThreePortsOpensTheLastThenEntersTestMode) {
  TempDir dir;
  PtyPair ptys[3];
  FakePorts ports{{ptys[0].slavePath, ptys[1].slavePath, ptys[2].slavePath}, {}};
  auto form = StartForm(WriteImage(dir, kPayload, kDescription), ports.Source());
  form->show();
  TRadioGroup& list = PortListOf(*form);
  const QString last = list.Items().last();

  QTest::mouseClick(Control<QPushButton>(*form, "btTst"), Qt::LeftButton);

  ASSERT_FALSE(form->PortPath().empty());
  EXPECT_EQ(QString::fromStdString(form->PortPath()), last);
  EXPECT_TRUE(list.isHidden());
  EXPECT_EQ(TextOf(*form, "Panel1"), Decoded(texts::kStep4));
  EXPECT_EQ(TextOf(*form, "Label1"), Decoded(texts::kTestMode));
  EXPECT_EQ(LogLines(*form).filter(QStringLiteral("ASK")).size(), 0)
      << "the fixed line is not logged";
  for (PtyPair& pty : ptys) {
    const std::string got = ReceiveWhileRunning(pty, 200, 200ms);
    if (pty.slavePath == last.toStdString()) {
      // 68 identity bytes, some perhaps stuffed, then the end byte.
      EXPECT_GE(got.size(), 69u);
      EXPECT_EQ(static_cast<std::uint8_t>(got.back()), kSlipEnd);
    } else {
      EXPECT_EQ(got, "") << pty.slavePath << " was never chosen";
    }
  }
}

// The last port will not open: Test stops at the reason in the log and the list shown again,
// instead of entering test mode with its frame sent nowhere.
TEST(TestButton, StopsWhenTheLastPortWillNotOpen) {
  TempDir dir;
  PtyPair good;
  const std::string gone = dir.Path("ttyGone");
  FakePorts ports{{good.slavePath, gone}, {}};
  auto form = StartForm(WriteImage(dir, kPayload, kDescription), ports.Source());
  form->show();
  TRadioGroup& list = PortListOf(*form);
  ASSERT_EQ(list.Items().last(), QString::fromStdString(gone));

  form->btTstClick();

  const QString logged = LogLines(*form).last();
  EXPECT_TRUE(logged.startsWith(QString::fromStdString("cannot open " + gone)))
      << logged.toStdString();
  EXPECT_EQ(TextOf(*form, "Panel1"), Decoded(texts::kStep1));
  EXPECT_EQ(TextOf(*form, "Label1"), Decoded(texts::kSelectPort));
  EXPECT_TRUE(list.isVisible());
  EXPECT_FALSE(Control<QPushButton>(*form, "btAsk")->isVisible());
  EXPECT_EQ(form->PortPath(), "");
  EXPECT_EQ(AsText(good.Receive(1, 100ms)), "") << "the other port was never touched";
}

TEST(TestButton, WithNoPortsStillHandlesTheFixedLine) {
  TempDir dir;
  FakePorts ports;
  auto form = StartForm(WriteImage(dir, kPayload, kDescription), ports.Source());
  form->show();

  form->btTstClick();

  EXPECT_EQ(form->PortPath(), "");
  EXPECT_EQ(TextOf(*form, "Panel1"), Decoded(texts::kStep4));
  EXPECT_TRUE(Control<QPushButton>(*form, "btAsk")->isVisible());
}

}  // namespace
}  // namespace vexor::testing
