// The window against a faulty world: a megabyte of line noise before the first request, the
// image cut short, replaced or swapped for a FIFO between two requests, and a port another
// window (or another open) already holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <filesystem>

#include "FormFixture.h"
#include "LinkFixture.h"
#include "Messages.h"
#include "SerialPort.h"
#include "Texts.h"

namespace vexor::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPayload = 1000;
constexpr std::string_view kDescription = "VXRFID-2 faults";

// Noise: the simulator sends this many random bytes (CR, LF and NUL among them, lines of every
// length) after the first poll and before its first request.
TEST(LineNoise, AMegabyteBeforeTheRequestsStillEndsInTestModeWithTheLogCapped) {
  WindowOnSim run({"--block-size", "100", "--garbage", "1000000", "--timeout", "60"}, 3000,
                  kDescription);
  run.ChoosePortAndPoll();

  ASSERT_TRUE(WaitFor([&] { return run.sim->Exited(); }, 240000)) << run.sim->Out();
  ASSERT_TRUE(WaitFor([&] {
    return LogLines(*run.form).last().contains(QStringLiteral(" lost: "));
  })) << LogLines(*run.form).last().toStdString();

  EXPECT_EQ(run.sim->ExitStatus(), 0) << run.sim->Out();
  const std::string verdict = LastLine(run.sim->Out());
  EXPECT_EQ(verdict.rfind("OK: ", 0), 0u) << verdict;
  EXPECT_EQ(TextOf(*run.form, "Panel1"), Decoded(texts::kStep4));
  EXPECT_EQ(TextOf(*run.form, "Label1"), Decoded(texts::kTestMode));
  EXPECT_TRUE(run.ends.statuses.empty()) << "no noise line may pass for a device error";

  // The noise alone is tens of thousands of lines; the log keeps the newest 10,000, among them
  // every request, each once.
  EXPECT_GT(run.form->DeviceLinesHandled(), static_cast<std::uint64_t>(kLogLineLimit));
  const QStringList log = LogLines(*run.form);
  EXPECT_EQ(log.size(), kLogLineLimit);
  const QRegularExpression blocks(QStringLiteral("in (\\d+) blocks verified"));
  const auto match = blocks.match(QString::fromStdString(verdict));
  ASSERT_TRUE(match.hasMatch()) << verdict;
  EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("^ASK"))).size(),
            match.captured(1).toInt() + 1);
}

// What happens to the image file between the first request and the second.
enum class Change { Emptied, CutInsideTheTrailer, CutInsideThePayload, ShorterImage, Fifo };

struct ChangeCase {
  const char* name;
  Change change;
};

// The test plays the device: block 0 is served from the whole image, then the image changes and
// block 1 is asked for.
class ImageChangedMidUpdate : public ::testing::TestWithParam<ChangeCase> {
 protected:
  void SetUp() override {
    image_ = WriteImage(dir_, kPayload, kDescription);
    ports_.names = {pty_.slavePath};
    form_ = StartForm(image_, ports_.Source());
    form_->SetTerminator(ends_.Recorder());
    form_->show();
    PortListOf(*form_).SetItemIndex(0);
  }

  void DeviceSends(const std::string& bytes, std::uint64_t lines) {
    pty_.Send(bytes);
    ASSERT_TRUE(WaitFor([&] { return form_->DeviceLinesHandled() >= lines; }))
        << "only " << form_->DeviceLinesHandled() << " lines arrived";
  }

  // A served block: at least its 256 bytes and the end byte (more when bytes were stuffed).
  void ExpectFrame() {
    const std::string frame = ReceiveWhileRunning(pty_, 1000, 500ms);
    ASSERT_GE(frame.size(), 257u);
    EXPECT_EQ(static_cast<std::uint8_t>(frame.back()), kSlipEnd);
  }

  void Apply(Change change) {
    namespace fs = std::filesystem;
    switch (change) {
      case Change::Emptied:
        fs::resize_file(image_, 0);
        break;
      case Change::CutInsideTheTrailer:
        fs::resize_file(image_, fs::file_size(image_) - 2);
        break;
      case Change::CutInsideThePayload:
        // Payload bytes now stand where the total was: a negative total, which puts every
        // block past the file's end.
        fs::resize_file(image_, 64 + kPayload / 2);
        break;
      case Change::ShorterImage:
        // 300 payload bytes: the region is 300 + 15 + 8 = 323 bytes, block 1 has 67 of them.
        WriteImage(dir_, 300, kDescription);
        break;
      case Change::Fifo:
        // A FIFO nobody writes to: reading it the ordinary way would block the window for good.
        fs::remove(image_);
        ASSERT_EQ(::mkfifo(image_.c_str(), 0600), 0) << std::strerror(errno);
        break;
    }
  }

  TempDir dir_;
  PtyPair pty_;
  std::string image_;
  FakePorts ports_;
  std::unique_ptr<TForm1> form_;
  EndRecord ends_;
};

// Another version of the image ends the update with its box, nothing of it sent: a device is never
// served a mix of two images. A file that cannot be opened reads short, nothing sent, and the
// update waits; a whole image put back is still another file, and ends the update the same way.
TEST_P(ImageChangedMidUpdate, AnotherFileEndsTheUpdateWithItsBoxAndNothingOfItIsSent) {
  const ChangeCase& c = GetParam();
  // Another version of the image in its place; a FIFO is a file that cannot be opened.
  const bool otherFile = c.change != Change::Fifo;
  DeviceSends("ASK100 000\r", 1);
  ExpectFrame();

  Apply(c.change);
  if (!otherFile) {
    DeviceSends("ASK100 001\r", 2);
    const QStringList log = LogLines(*form_);
    EXPECT_EQ(log.mid(log.size() - 2),
              QStringList({QStringLiteral("ASK100 001"),
                           Decoded(texts::kFileEndedEarly) + QStringLiteral("256 0")}));
    EXPECT_EQ(ReceiveWhileRunning(pty_, 1, 300ms), "") << "nothing is sent for a short block";
    EXPECT_TRUE(ends_.statuses.empty());
    EXPECT_EQ(TextOf(*form_, "Panel1"), Decoded(texts::kStep3));
    std::filesystem::remove(image_);
    WriteImage(dir_, kPayload, kDescription);
  }
  BoxCloser closer;
  DeviceSends("ASK100 001\r", otherFile ? 2 : 3);
  ASSERT_TRUE(WaitFor([&] { return !ends_.statuses.empty(); }));
  EXPECT_TRUE(closer.Seen().seen);
  EXPECT_EQ(closer.Seen().text, QStringLiteral("the image changed during the update: ") +
                                    QString::fromStdString(image_));
  EXPECT_EQ(ReceiveWhileRunning(pty_, 1, 300ms), "") << "bytes of another image sent";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Changes, ImageChangedMidUpdate,
    ::testing::Values(ChangeCase{"Emptied", Change::Emptied},
                      ChangeCase{"CutInsideTheTrailer", Change::CutInsideTheTrailer},
                      ChangeCase{"CutInsideThePayload", Change::CutInsideThePayload},
                      ChangeCase{"ShorterImage", Change::ShorterImage},
                      ChangeCase{"Fifo", Change::Fifo}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// Who already holds the port when the second window looks for it.
enum class Holder { FirstWindow, OpenPort };

struct HeldCase {
  const char* name;
  Holder holder;
};

class PortHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(PortHeld, MissingFromTheSecondListCountedAndBusyWhenForced) {
  const HeldCase& c = GetParam();
  TempDir dir;
  PtyPair pty;
  const std::string image = WriteImage(dir, kPayload, kDescription);
  const QString port = QString::fromStdString(pty.slavePath);
  // The system's own probe, so the lock the holder takes is what the list sees.
  FakePorts names{{pty.slavePath}, {}};
  PortSource source = names.Source();
  source.probe = serial::ProbePort;

  std::unique_ptr<TForm1> first;
  std::unique_ptr<serial::SerialPort> held;
  if (c.holder == Holder::FirstWindow) {
    first = StartForm(image, source);
    first->show();
    PortListOf(*first).SetItemIndex(0);
    ASSERT_FALSE(first->PortPath().empty());
  } else {
    serial::PortError error;
    held = serial::SerialPort::Open(pty.slavePath, &error);
    ASSERT_NE(held, nullptr) << error.message;
  }

  auto second = StartForm(image, source);
  second->show();
  EXPECT_TRUE(PortListOf(*second).Items().isEmpty());
  EXPECT_EQ(LogLines(*second).last(), QStringLiteral("1")) << "the held port is still counted";

  second->RadioGroup1Click(port);  // forced, as if the list had offered it
  const QString logged = LogLines(*second).last();
  EXPECT_EQ(logged, QStringLiteral("cannot open %1: busy: held by another program").arg(port));
  EXPECT_EQ(second->PortPath(), "");
  EXPECT_EQ(TextOf(*second, "Panel1"), Decoded(texts::kStep1));
  EXPECT_FALSE(TimerOf(*second).isActive());

  // The holder keeps its port: the first window still hears the device.
  if (first != nullptr) {
    pty.Send("ASK100 000\r");
    ASSERT_TRUE(WaitFor([&] { return first->DeviceLinesHandled() == 1; }));
    EXPECT_GE(ReceiveWhileRunning(pty, 1000, 500ms).size(), 257u);
  }

  // Once the holder lets go, a new search in the second window offers the port again.
  first.reset();
  held.reset();
  second->Button1Click();
  EXPECT_EQ(PortListOf(*second).Items(), QStringList{port});
  PortListOf(*second).SetItemIndex(0);
  ASSERT_FALSE(second->PortPath().empty());
  EXPECT_EQ(TextOf(*second, "Panel1"), Decoded(texts::kStep2));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Holders, PortHeld,
    ::testing::Values(HeldCase{"FirstWindow", Holder::FirstWindow},
                      HeldCase{"OpenPort", Holder::OpenPort}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

}  // namespace
}  // namespace vexor::testing
