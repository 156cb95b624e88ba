// The whole update in the real window against vexor-sim over a pseudo-terminal: the port choice,
// the polls, every block served and checked by the simulator, test mode at the end; and the
// device's error reports arriving the same way.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "LinkFixture.h"
#include "TextCodec.h"
#include "Texts.h"

namespace vexor::testing {
namespace {

constexpr std::size_t kPayload = 3000;  // fits 999 blocks of the smallest size tried (16 bytes)
constexpr std::string_view kDescription = "VXRFID-2 window end to end";

struct UpdateCase {
  const char* name;
  const char* blockSize;
  const char* lineEnd;
};

class FullUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(FullUpdate, EveryBlockVerifiedAndTestModeReached) {
  const UpdateCase& c = GetParam();
  WindowOnSim run({"--block-size", c.blockSize, "--line-end", c.lineEnd}, kPayload, kDescription);
  run.ChoosePortAndPoll();
  EXPECT_EQ(TextOf(*run.form, "Panel1"), Decoded(texts::kStep2));

  ASSERT_TRUE(WaitFor([&] { return run.sim->Exited(); })) << run.sim->Out();
  // The simulator's end closes the terminal: the window reports the lost port as its last line.
  ASSERT_TRUE(WaitFor([&] {
    return LogLines(*run.form).last().contains(QStringLiteral(" lost: "));
  })) << LogLines(*run.form).last().toStdString();

  EXPECT_EQ(run.sim->ExitStatus(), 0) << run.sim->Out();
  const std::string verdict = LastLine(run.sim->Out());
  EXPECT_EQ(verdict.rfind("OK: ", 0), 0u) << verdict;
  EXPECT_EQ(TextOf(*run.form, "Panel1"), Decoded(texts::kStep4));
  EXPECT_EQ(TextOf(*run.form, "Label1"), Decoded(texts::kTestMode));
  EXPECT_FALSE(TimerOf(*run.form).isActive()) << "polls go on after the first request";
  EXPECT_TRUE(run.ends.statuses.empty());

  // Every request was logged once, whatever ended the lines: one per verified block, plus the
  // one for the identity record; a CR LF ending adds no empty line.
  const QRegularExpression blocks(QStringLiteral("in (\\d+) blocks verified"));
  const auto match = blocks.match(QString::fromStdString(verdict));
  ASSERT_TRUE(match.hasMatch()) << verdict;
  const QStringList log = LogLines(*run.form);
  EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("^ASK"))).size(),
            match.captured(1).toInt() + 1);
  EXPECT_FALSE(log.contains(QString())) << "an empty line reached the log";
  EXPECT_EQ(run.form->DeviceLinesHandled(), static_cast<std::uint64_t>(log.size() - 3))
      << "every device line is logged, between the path and port count and the loss";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BlockSizes, FullUpdate,
    ::testing::Values(UpdateCase{"Size010Cr", "010", "cr"},
                      UpdateCase{"Size100Lf", "100", "lf"},
                      UpdateCase{"SizeFFFCrLf", "FFF", "crlf"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

struct ErrorCase {
  const char* name;
  const char* code;
  bool ends;           // the program ends after the dialog
  const char* dialog;  // the dialog's text, UTF-8; empty: no dialog
};

class DeviceErrorReport : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DeviceErrorReport, DialogAndEndOrIgnored) {
  const ErrorCase& c = GetParam();
  WindowOnSim run({"--block-size", "100", "--error", c.code, "--error-at", "2"}, kPayload,
                  kDescription);
  BoxCloser closer;
  run.ChoosePortAndPoll();

  ASSERT_TRUE(WaitFor([&] { return run.sim->Exited(); })) << run.sim->Out();
  // The simulator ends once its error line is out; the window handles it right after.
  ASSERT_TRUE(WaitFor([&] { return run.form->DeviceLinesHandled() >= 4; }));
  QTest::qWait(50);

  EXPECT_EQ(run.sim->ExitStatus(), 0) << run.sim->Out();
  EXPECT_EQ(closer.Seen().seen, c.ends);
  if (c.ends) {
    EXPECT_EQ(closer.Seen().text, Utf8(c.dialog));
    EXPECT_EQ(closer.Seen().icon, QMessageBox::Critical);
    EXPECT_EQ(run.ends.statuses, std::vector<int>{kEndProgramStatus});
  } else {
    EXPECT_TRUE(run.ends.statuses.empty());
    EXPECT_FALSE(GaugeOf(*run.form).isVisible()) << "code 10 still hides the progress";
    EXPECT_EQ(TextOf(*run.form, "Panel1"), Decoded(texts::kStep3));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceErrorReport,
    ::testing::Values(
        ErrorCase{"ModelMismatchEnds", "1", true, "Ошибка \"Несоответствие модели\""},
        ErrorCase{"Code10Ignored", "10", false, ""}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

}  // namespace
}  // namespace vexor::testing
