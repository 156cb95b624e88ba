// The Windows transport over a real line: a pseudo-terminal that Wine offers as a COM port,
// with wine-pty-peer.py playing the device on its other end (the port's name comes in
// VEXOR_TEST_COM_PORT). The line's setup, waits and wake-ups, reads that never block, bytes
// unchanged both ways, hang-ups, writes the device never takes, and the receiver on top.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PortDiscovery.h"
#include "Receiver.h"
#include "ReceiverCollector.h"
#include "SerialPort.h"
#include "SystemErrors.h"
#include "Transport.h"
#include "Win32Transport.h"
#include "WriteFileCounter.h"

namespace vexor::serial {
namespace {

using Collector = vexor::testing::ReceiverCollector;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string PortPath() {
  const char* name = std::getenv("VEXOR_TEST_COM_PORT");
  return name ? DevicePathOf(name) : std::string();
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Wakes the reader once `limit` has passed, unless it is destroyed first: a wait that should
// end by itself cannot hang the test.
class WakeAfter {
 public:
  WakeAfter(Transport& link, std::chrono::milliseconds limit)
      : thread_([this, &link, limit] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, limit, [this] { return done_; })) link.WakeReader();
        }) {}
  ~WakeAfter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  WakeAfter(const WakeAfter&) = delete;
  WakeAfter& operator=(const WakeAfter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest exists
};

// Each test runs with the reader waiting as it does on this line (a one-byte read, under
// Wine) and as it does on Windows' own drivers (comm events), so both ways are shown here.
class OverAPseudoTerminal : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PortPath().empty()) << "run under wine-pty-peer.py, which names the port";
    link_ = Open();
    ASSERT_NE(link_, nullptr);
    if (GetParam()) dynamic_cast<Win32Transport&>(*link_).WaitOnCommEventsOnly();
  }

  static std::unique_ptr<Transport> Open() {
    int error = -1;
    auto link = OpenTransport(PortPath(), &error);
    EXPECT_NE(link, nullptr) << PortPath() << ": " << SystemErrorText(error);
    EXPECT_EQ(error, 0);
    return link;
  }

  // A command line for the device at the other end.
  void Tell(const std::string& command) {
    ASSERT_EQ(link_->WriteAll(Bytes(command + "\n"), 5s), 0) << command;
  }

  // What arrives until `count` bytes have come or `limit` has passed; waits, never polls.
  std::string Collect(std::size_t count, std::chrono::milliseconds limit = 10s) {
    const WakeAfter guard(*link_, limit);
    std::string got;
    std::array<std::uint8_t, 4096> buffer{};
    while (got.size() < count) {
      const Transport::WaitResult waited = link_->WaitReadable();
      if (waited.event != Transport::Event::Readable) break;
      const Transport::ReadResult read = link_->Read(buffer);
      if (read.lost) break;
      got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.count));
    }
    return got;
  }

  std::unique_ptr<Transport> link_;
};

// Leaves the port the way another program might have: slow, seven bits, parity, two stop bits,
// XON/XOFF both ways, hardware handshake, reads that wait, so the open has to change all of it.
void MessUpTheLine(const std::string& path) {
  const HANDLE line = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(line, INVALID_HANDLE_VALUE) << ::GetLastError();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  EXPECT_TRUE(::GetCommState(line, &dcb));
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  EXPECT_TRUE(::SetCommState(line, &dcb)) << ::GetLastError();
  COMMTIMEOUTS timeouts{0, 0, 500, 0, 0};
  EXPECT_TRUE(::SetCommTimeouts(line, &timeouts)) << ::GetLastError();
  ::CloseHandle(line);
}

TEST(LineSetup, Raw115200EightNOneWithNoFlowControlAndReadsThatReturnAtOnce) {
  ASSERT_FALSE(PortPath().empty()) << "run under wine-pty-peer.py, which names the port";
  MessUpTheLine(PortPath());
  EXPECT_EQ(ProbeTransport(PortPath()), 0);
  int error = -1;
  const auto link = OpenTransport(PortPath(), &error);
  ASSERT_NE(link, nullptr) << SystemErrorText(error);
  const auto* line = dynamic_cast<const Win32Transport*>(link.get());
  ASSERT_NE(line, nullptr);

  // The settings as the port itself holds them.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(::GetCommState(line->Handle(), &dcb)) << ::GetLastError();
  EXPECT_EQ(dcb.BaudRate, DWORD{CBR_115200});
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fParity);
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  // DTR and RTS control are not read back: a pseudo-terminal has no modem lines, and Wine
  // reports them enabled whatever was set. Only a real port can show them.
  EXPECT_NE(dcb.fRtsControl, DWORD{RTS_CONTROL_HANDSHAKE});
  EXPECT_FALSE(dcb.fNull);
  EXPECT_FALSE(dcb.fErrorChar);
  EXPECT_FALSE(dcb.fAbortOnError);
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(::GetCommTimeouts(line->Handle(), &timeouts)) << ::GetLastError();
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
}

TEST_P(OverAPseudoTerminal, ReadNeverBlocksAndTakesWhatHasArrived) {
  std::array<std::uint8_t, 64> buffer{};
  const Transport::ReadResult none = link_->Read(buffer);
  EXPECT_EQ(none.count, 0u);
  EXPECT_FALSE(none.lost) << "nothing yet is no hang-up";

  Tell("SEND " + Hex("ASK100 001\r"));
  EXPECT_EQ(Collect(11), "ASK100 001\r");
}

// The wait ends because bytes came, not because time passed: it lasts as long as the device
// keeps quiet.
TEST_P(OverAPseudoTerminal, AWaitLastsUntilBytesArrive) {
  Tell("SENDAFTER 400 " + Hex("x"));
  const auto start = Clock::now();
  const std::string got = Collect(1);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(got, "x");
  EXPECT_GE(waited, 300ms) << "the wait ended before the byte was sent";
  RecordProperty("waited_ms", static_cast<int>(waited.count()));
}

TEST_P(OverAPseudoTerminal, AWakeUpEndsOneWaitFromAnotherThread) {
  // The wake-up comes once the wait is known to block, so it is the wait it ends, not one that
  // has yet to begin.
  std::promise<void> blocking;
  std::once_flag once;
  dynamic_cast<Win32Transport&>(*link_).OnBlockingWait(
      [&] { std::call_once(once, [&] { blocking.set_value(); }); });
  auto waited = std::async(std::launch::async, [&] { return link_->WaitReadable(); });
  const bool blocked = blocking.get_future().wait_for(10s) == std::future_status::ready;
  link_->WakeReader();
  ASSERT_TRUE(blocked) << "the wait never blocked";
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
  const Transport::WaitResult first = waited.get();
  EXPECT_EQ(first.event, Transport::Event::Woken) << SystemErrorText(first.error);

  // Wake-ups before a wait end that wait, and do not pile up for the next one.
  link_->WakeReader();
  link_->WakeReader();
  EXPECT_EQ(link_->WaitReadable().event, Transport::Event::Woken);
  Tell("SEND " + Hex("x"));
  EXPECT_EQ(Collect(1), "x");
}

// XON and XOFF, CR and LF, NUL and the frame's end byte: nothing is translated, swallowed or
// added on the way out or back.
TEST_P(OverAPseudoTerminal, EveryByteValueCrossesUnchangedBothWays) {
  std::string every;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  }
  ASSERT_EQ(link_->WriteAll(Bytes("ECHO " + std::to_string(every.size()) + "\n" + every), 5s), 0);
  EXPECT_EQ(Hex(Collect(every.size())), Hex(every));
}

// The largest frame, a 0xFFF block of bytes that all need escaping, goes to the driver in one
// WriteFile, as every message does, and arrives unchanged.
TEST_P(OverAPseudoTerminal, TheLargestFrameGoesOutInOneWrite) {
  std::string frame;
  for (int i = 0; i < 0xFFF; ++i) frame += "\xDB\xDC";  // 0xC0, escaped
  frame += '\xC0';
  ASSERT_EQ(frame.size(), 8191u);
  Tell("ECHO " + std::to_string(frame.size()));
  std::vector<DWORD> lengths;
  {
    const vexor::testing::WriteFileCounter writes;
    ASSERT_TRUE(writes.Installed());
    ASSERT_EQ(link_->WriteAll(Bytes(frame), 5s), 0);
    lengths = writes.Lengths();
  }
  EXPECT_EQ(lengths, std::vector<DWORD>{8191});
  EXPECT_EQ(Hex(Collect(frame.size())), Hex(frame));
}

// The device goes away: the wait ends, and the read says the line is lost instead of "nothing
// yet" (Wine's reads of a hung-up line succeed with nothing; ClearCommError fails).
TEST_P(OverAPseudoTerminal, AHangUpIsReportedByTheWaitOrTheRead) {
  Tell("SEND " + Hex("last"));
  EXPECT_EQ(Collect(4), "last");
  Tell("HANGUP 0");

  const WakeAfter guard(*link_, 10s);
  std::array<std::uint8_t, 64> buffer{};
  int lostWith = -1;
  while (lostWith < 0) {
    const Transport::WaitResult waited = link_->WaitReadable();
    ASSERT_NE(waited.event, Transport::Event::Woken) << "no loss reported within 10 s";
    if (waited.event == Transport::Event::Lost) {
      lostWith = waited.error;
      break;
    }
    const Transport::ReadResult read = link_->Read(buffer);
    EXPECT_EQ(read.count, 0u) << "nothing was sent after the last words";
    if (read.lost) lostWith = read.error;
  }
  RecordProperty("lost_with", lostWith);
  // The line stays lost for the reader and the writer alike.
  EXPECT_TRUE(link_->Read(buffer).lost);
  EXPECT_NE(link_->WriteAll(Bytes("x"), 1s), 0);
}

TEST_P(OverAPseudoTerminal, AWriteTheDeviceNeverTakesTimesOut) {
  Tell("STALL");
  const std::string flood(4 << 20, 'U');
  const auto start = Clock::now();
  EXPECT_EQ(KindOfError(link_->WriteAll(Bytes(flood), 300ms)), ErrorKind::TimedOut);
  RecordProperty(
      "timed_out_after_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
}

TEST_P(OverAPseudoTerminal, CancelEndsAStalledWriteAndEveryLaterOne) {
  Tell("STALL");
  const std::string flood(4 << 20, 'U');
  // A stall far longer than the test may take: only the cancel can end this write.
  auto written = std::async(std::launch::async, [&] { return link_->WriteAll(Bytes(flood), 1h); });
  std::this_thread::sleep_for(100ms);
  link_->CancelWrites();
  ASSERT_EQ(written.wait_for(10s), std::future_status::ready) << "the cancel did not end it";
  EXPECT_EQ(KindOfError(written.get()), ErrorKind::Cancelled);
  EXPECT_EQ(KindOfError(link_->WriteAll(Bytes("x"), 1h)), ErrorKind::Cancelled);
}

INSTANTIATE_TEST_SUITE_P(ReaderWaits, OverAPseudoTerminal, ::testing::Bool(), [](const auto& row) {
  return row.param ? "OnCommEvents" : "AsTheLineAllows";
});

TEST(ReceiverOverACommPort, LinesArriveInOrderAndAHangUpIsReportedOnce) {
  ASSERT_FALSE(PortPath().empty()) << "run under wine-pty-peer.py, which names the port";
  PortError error;
  const auto port = SerialPort::Open(PortPath(), &error);
  ASSERT_NE(port, nullptr) << error.message;
  Collector collector;
  TMyThread receiver(*port, collector.OnLine(), collector.OnLoss());
  const auto tell = [&](const std::string& command) { port->Write(Bytes(command + "\n")); };
  tell("SEND " + Hex("ASK100 001\r"));
  tell("SEND " + Hex("ASK100 002\nErr 10\r\n\r\nte"));
  tell("SEND " + Hex("st\r"));
  EXPECT_EQ(collector.Lines(4),
            (std::vector<std::string>{"ASK100 001", "ASK100 002", "Err 10", "test"}));

  tell("HANGUP 0");
  const std::vector<PortError> losses = collector.Losses(1);
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(losses[0].message.rfind("port " + PortPath() + " lost: ", 0), 0u) << losses[0].message;
  for (auto waited = 0ms; receiver.Running() && waited < 10s; waited += 10ms) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(receiver.Running()) << "the receiver must stop reading a lost port";
  port->Write(Bytes("x"));  // stays quiet: still one report
  EXPECT_EQ(collector.Losses(1).size(), 1u);
}

// Windows cancels a thread's pending reads when the thread ends: the receiver that follows
// waits anew, and loses nothing.
TEST(ReceiverOverACommPort, ANewReceiverTakesOverWhereTheLastOneStopped) {
  ASSERT_FALSE(PortPath().empty()) << "run under wine-pty-peer.py, which names the port";
  PortError error;
  const auto port = SerialPort::Open(PortPath(), &error);
  ASSERT_NE(port, nullptr) << error.message;
  const auto tell = [&](const std::string& command) { port->Write(Bytes(command + "\n")); };
  Collector collector;
  {
    TMyThread receiver(*port, collector.OnLine(), collector.OnLoss());
    tell("SEND " + Hex("one\r"));
    EXPECT_EQ(collector.Lines(1).size(), 1u);
  }  // destroyed: stopped and joined, its thread gone
  tell("SEND " + Hex("two\r"));
  std::this_thread::sleep_for(50ms);  // let it arrive with no one waiting
  TMyThread next(*port, collector.OnLine(), collector.OnLoss());
  EXPECT_EQ(collector.Lines(2), (std::vector<std::string>{"one", "two"}));
  next.Stop();
  EXPECT_TRUE(collector.Losses(0).empty());
  EXPECT_FALSE(port->IsLost());
}

}  // namespace
}  // namespace vexor::serial
