// The transport over a pseudo-terminal: the probe, waits and wake-ups, reads that never block,
// hang-ups, and writes that another thread cancels.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <thread>

#include "HeldPort.h"
#include "PtyPair.h"
#include "SystemErrors.h"
#include "TestFiles.h"
#include "ThreadState.h"
#include "Transport.h"

namespace vexor::serial {
namespace {

using namespace std::chrono_literals;
using vexor::testing::PtyPair;
using vexor::testing::TempDir;

std::unique_ptr<Transport> OpenOrFail(const std::string& path) {
  int error = -1;
  auto link = OpenTransport(path, &error);
  EXPECT_NE(link, nullptr) << SystemErrorText(error);
  EXPECT_EQ(error, 0);
  return link;
}

std::string Text(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ProbeTransport, TheOpenAndTheProbeAgreeOnEveryKind) {
  PtyPair freePty, heldPty;
  const UniqueFd holder = vexor::testing::HoldLocked(heldPty.slavePath);
  TempDir dir;
  const std::string plainFile = (dir.Root() / "image.bin").string();
  std::ofstream(plainFile) << "not a port";
  const struct {
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {freePty.slavePath, ErrorKind::None},
      {heldPty.slavePath, ErrorKind::Busy},
      {(dir.Root() / "ttyUSB9").string(), ErrorKind::Gone},
      {plainFile, ErrorKind::NotASerialPort},
      {"/dev/null", ErrorKind::NotASerialPort},
      {dir.Root().string(), ErrorKind::Other},
  };
  for (const auto& c : cases) {
    const int probed = ProbeTransport(c.path);
    EXPECT_EQ(KindOfError(probed), c.kind) << c.path << ": " << SystemErrorText(probed);
    int opened = -1;
    const auto link = OpenTransport(c.path, &opened);
    EXPECT_EQ(opened, probed) << c.path;
    EXPECT_EQ(link != nullptr, c.kind == ErrorKind::None) << c.path;
  }
}

TEST(ProbeTransport, LetsGoAtOnceButAnOpenHoldsThePort) {
  PtyPair pty;
  EXPECT_EQ(ProbeTransport(pty.slavePath), 0);
  EXPECT_EQ(ProbeTransport(pty.slavePath), 0) << "the first probe left the port locked";
  {
    const auto link = OpenOrFail(pty.slavePath);
    EXPECT_EQ(KindOfError(ProbeTransport(pty.slavePath)), ErrorKind::Busy);
  }
  EXPECT_EQ(ProbeTransport(pty.slavePath), 0) << "closing must release the port";
}

TEST(Transport, ReadNeverBlocksAndTakesWhatHasArrived) {
  PtyPair pty;
  const auto link = OpenOrFail(pty.slavePath);
  std::array<std::uint8_t, 64> buffer{};
  const Transport::ReadResult none = link->Read(buffer);
  EXPECT_EQ(none.count, 0u);
  EXPECT_FALSE(none.lost) << "nothing yet is no hang-up";

  pty.Send("ASK100 001\r");
  ASSERT_EQ(link->WaitReadable().event, Transport::Event::Readable);
  const Transport::ReadResult got = link->Read(buffer);
  EXPECT_FALSE(got.lost);
  EXPECT_EQ(Text(std::span(buffer.data(), got.count)), "ASK100 001\r");
}

TEST(Transport, AWakeUpEndsOneWaitFromAnotherThread) {
  PtyPair pty;
  const auto link = OpenOrFail(pty.slavePath);
  std::atomic<pid_t> waiter{0};
  auto waited = std::async(std::launch::async, [&] {
    waiter = vexor::testing::ThisThreadId();
    return link->WaitReadable();
  });
  // A wake-up before the wait would end it too: only a wait already asleep shows the point.
  ASSERT_TRUE(vexor::testing::WaitUntilAsleep(waiter));
  link->WakeReader();
  EXPECT_EQ(waited.get().event, Transport::Event::Woken);

  // Wake-ups before a wait end that wait, and do not pile up for the next one.
  link->WakeReader();
  link->WakeReader();
  EXPECT_EQ(link->WaitReadable().event, Transport::Event::Woken);
  pty.Send("x");
  EXPECT_EQ(link->WaitReadable().event, Transport::Event::Readable);
}

// The reader sleeps in read() itself and a wake-up reaches it by a signal, so it must arrive
// whenever it comes: before the reader looks or while it reads, on a thread that blocks every
// signal (as the flasher's threads do) as on any other, and to the same link again and again.
TEST(Transport, AWakeUpEndsTheWaitWhateverMomentItComes) {
  PtyPair pty;
  const auto link = OpenOrFail(pty.slavePath);
  constexpr int kRounds = 400;
  for (int round = 0; round < kRounds; ++round) {
    const bool allSignalsBlocked = round % 2 == 1;
    auto waited = std::async(std::launch::async, [&] {
      if (allSignalsBlocked) {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      }
      return link->WaitReadable();
    });
    // From at once to well inside the read, a step further each round.
    std::this_thread::sleep_for(std::chrono::microseconds(round % 40 * 5));
    // Waking waits for the reader to be out of read(): on a thread of its own, so a lost
    // wake-up fails the test instead of hanging it.
    auto woke = std::async(std::launch::async, [&] { link->WakeReader(); });
    if (waited.wait_for(5s) != std::future_status::ready) {
      pty.Send("x");  // lets the stuck reader go, and with it the waker
      FAIL() << "round " << round << ": the wake-up was lost";
    }
    woke.get();
    ASSERT_EQ(waited.get().event, Transport::Event::Woken) << "round " << round;
  }
}

// Only a wake-up ends the wait: the same signal from anyone else leaves the reader asleep.
TEST(Transport, AStraySignalDoesNotEndTheWait) {
  PtyPair pty;
  const auto link = OpenOrFail(pty.slavePath);
  std::atomic<pid_t> waiter{0};
  std::atomic<pthread_t> waiterThread{};
  auto waited = std::async(std::launch::async, [&] {
    waiterThread = ::pthread_self();
    waiter = vexor::testing::ThisThreadId();
    return link->WaitReadable();
  });
  ASSERT_TRUE(vexor::testing::WaitUntilAsleep(waiter));
  ASSERT_EQ(::pthread_kill(waiterThread.load(), SIGURG), 0);
  EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout);
  ASSERT_TRUE(vexor::testing::WaitUntilAsleep(waiter)) << "asleep again";
  pty.Send("x");
  EXPECT_EQ(waited.get().event, Transport::Event::Readable);
}

// The device goes away: the wait ends (a hung-up terminal reads as readable, or the line is
// reported lost at once), and the read says what happened instead of "nothing yet".
TEST(Transport, AHangUpIsReportedByTheWaitOrTheRead) {
  for (const bool waitFirst : {true, false}) {
    PtyPair pty;
    const auto link = OpenOrFail(pty.slavePath);
    pty.Send("last");
    ASSERT_EQ(link->WaitReadable().event, Transport::Event::Readable);
    std::array<std::uint8_t, 64> buffer{};
    const Transport::ReadResult words = link->Read(buffer);
    EXPECT_EQ(Text(std::span(buffer.data(), words.count)), "last");

    pty.master.reset();
    if (waitFirst) {
      const Transport::WaitResult waited = link->WaitReadable();
      if (waited.event == Transport::Event::Lost) continue;
      EXPECT_EQ(waited.event, Transport::Event::Readable);
    }
    const Transport::ReadResult after = link->Read(buffer);
    EXPECT_TRUE(after.lost) << (waitFirst ? "after a wait" : "without a wait");
    EXPECT_EQ(after.count, 0u);
  }
}

TEST(Transport, CancelEndsAStalledWriteAndEveryLaterOne) {
  PtyPair pty;  // the master is never read: the pty's buffers fill and stay full
  const auto link = OpenOrFail(pty.slavePath);
  const std::vector<std::uint8_t> flood(4 << 20, 0x55);
  // A stall far longer than the test may take: only the cancel can end this write.
  std::atomic<pid_t> writer{0};
  auto written = std::async(std::launch::async, [&] {
    writer = vexor::testing::ThisThreadId();
    return link->WriteAll(flood, 1h);
  });
  // The writer asleep: the write has filled the pty and waits for room.
  ASSERT_TRUE(vexor::testing::WaitUntilAsleep(writer));
  link->CancelWrites();
  EXPECT_EQ(KindOfError(written.get()), ErrorKind::Cancelled);

  // On a line with room to spare, a write after the cancel sends nothing.
  PtyPair idle;
  const auto idleLink = OpenOrFail(idle.slavePath);
  idleLink->CancelWrites();
  const std::uint8_t ask[] = {0x69};
  EXPECT_EQ(KindOfError(idleLink->WriteAll(ask, 1h)), ErrorKind::Cancelled);
  EXPECT_TRUE(idle.Receive(1, 50ms).empty());
}

TEST(Transport, AWriteTheDeviceNeverTakesTimesOut) {
  PtyPair pty;
  const auto link = OpenOrFail(pty.slavePath);
  const std::vector<std::uint8_t> flood(4 << 20, 0x55);
  EXPECT_EQ(KindOfError(link->WriteAll(flood, 100ms)), ErrorKind::TimedOut);
}

}  // namespace
}  // namespace vexor::serial
