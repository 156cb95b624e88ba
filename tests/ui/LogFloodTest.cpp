// A device that talks without end: 100,000 lines through the real receiver into the window. Every
// line must be handled, the window's event loop must keep running meanwhile, and the log must stay
// at its cap so memory does not grow with the talk.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QPlainTextEdit>
#include <atomic>
#include <cstdio>
#include <thread>

#include "LinkFixture.h"

namespace vexor::testing {
namespace {

constexpr int kFloodLines = 100000;

std::string FloodLine(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "line %06d", i);
  return text;
}

long PeakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Plays the talkative device on its own thread; gives up (instead of blocking for good) when the
// window stops reading or the test ends early.
class FloodWriter {
 public:
  explicit FloodWriter(const PtyPair& pty) : fd_(pty.master.get()) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  }
  bool Finished() const { return finished_.load(); }

 private:
  void Run(const std::stop_token& stop) {
    std::string all;
    for (int i = 0; i < kFloodLines; ++i) all += FloodLine(i) + "\r";
    std::size_t done = 0;
    while (done < all.size() && !stop.stop_requested()) {
      pollfd entry{fd_, POLLOUT, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      const ssize_t n = ::write(fd_, all.data() + done, all.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    }
    finished_.store(done == all.size());
  }

  int fd_;
  std::atomic<bool> finished_{false};
  std::jthread thread_;
};

TEST(LogFlood, EveryLineHandledTheLoopRunsAndTheLogStaysCapped) {
  TempDir dir;
  PtyPair pty;
  FakePorts ports{{pty.slavePath}, {}};
  auto form = StartForm(WriteImage(dir, 1000, "VXRFID-2 flood"), ports.Source());
  form->show();
  PortListOf(*form).SetItemIndex(0);
  const long rssBefore = PeakRssKiB();

  // Counts how often the event loop got round to a timer while the lines poured in.
  int ticksDuringFlood = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (form->DeviceLinesHandled() < kFloodLines) ++ticksDuringFlood;
  });
  ticker.start(10);

  FloodWriter writer(pty);
  ASSERT_TRUE(WaitFor([&] { return form->DeviceLinesHandled() >= kFloodLines; }, 300000))
      << "only " << form->DeviceLinesHandled() << " lines handled";
  ticker.stop();
  // The last batch of lines reaches the log on the next turn of the event loop.
  ASSERT_TRUE(WaitFor([&] {
    return LogLines(*form).last() == QString::fromStdString(FloodLine(kFloodLines - 1));
  }));
  const long rssAfter = PeakRssKiB();

  EXPECT_TRUE(writer.Finished());
  EXPECT_EQ(form->DeviceLinesHandled(), static_cast<std::uint64_t>(kFloodLines));
  auto* memo = Control<QPlainTextEdit>(*form, "Memo1");
  EXPECT_EQ(memo->document()->blockCount(), kLogLineLimit);
  // The newest lines are kept, in order and without a gap.
  const QStringList log = LogLines(*form);
  ASSERT_EQ(log.size(), kLogLineLimit);
  EXPECT_EQ(log.first(), QString::fromStdString(FloodLine(kFloodLines - kLogLineLimit)));
  EXPECT_EQ(log.last(), QString::fromStdString(FloodLine(kFloodLines - 1)));
  EXPECT_FALSE(memo->document()->isUndoAvailable()) << "an undo history would keep every line";
  EXPECT_GT(ticksDuringFlood, 0) << "the event loop never got to a timer during the flood";

  // Far above what the capped log needs (a few MB), far below an uncapped log with undo.
  const long growthKiB = rssAfter - rssBefore;
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed memory in quarantine (256 MB by default), so the bound only holds
  // for an ordinary build.
  EXPECT_LT(growthKiB, 100 * 1024);
#endif
  RecordProperty("peak_rss_kib", static_cast<int>(rssAfter));
  RecordProperty("peak_rss_growth_kib", static_cast<int>(growthKiB));
  std::printf("peak RSS %ld KiB, grew by %ld KiB over %d lines\n", rssAfter, growthKiB,
              kFloodLines);
}

}  // namespace
}  // namespace vexor::testing
