// The open port over a pseudo-terminal: line setup, exclusivity, byte-exact writes, losses.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "PortErrors.h"
#include "PosixTransport.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TestFiles.h"
#include "ThreadState.h"

namespace vexor::serial {
namespace {

using vexor::testing::PtyPair;
using vexor::testing::TempDir;

// Opens SerialPort on the slave end of a pseudo-terminal while the test plays the device on the
// master end, which may read, stay silent or be closed. Tests that count losses install LossLog's
// handler before they write or report, then compare the count with IsLost or the reported code.
// The error texts are also checked from bare error numbers, without a port. OpenOrFail records a
// failed open but still returns null, so a test that goes on to use the port asserts on the
// pointer first.
std::unique_ptr<SerialPort> OpenOrFail(const std::string& path) {
  PortError error;
  auto port = SerialPort::Open(path, &error);
  EXPECT_NE(port, nullptr) << error.message;
  return port;
}

// Counts loss reports and keeps the last one; the handler may run on any thread.
struct LossLog {
  // Guards count and last together, so a report is never half seen by Count or by another report.
  std::mutex mutex;
  int count = 0;
  PortError last;
  std::function<void(const PortError&)> Handler() {
    // The function returned holds a pointer to this log, not a copy, so the log has to live as
    // long as a report can still come.
    return [this](const PortError& error) {
      std::lock_guard lock(mutex);
      ++count;
      last = error;
    };
  }
  int Count() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// Leaves the port the way a previous program might have: cooked, echoing, translating, with
// flow control, parity, two stop bits and the wrong speed, so the open has to change all of it.
void MessUpTheLine(const std::string& path) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(fd.valid());
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd.get(), &tio), 0);
  tio.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP;
  tio.c_oflag |= OPOST | ONLCR;
  tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  // CSIZE is cleared before CS7 goes in because the size is a field of several bits: CS8 | CS7
  // would still read as CS8.
  tio.c_cflag = (tio.c_cflag & ~(CSIZE | CLOCAL | CREAD)) | CS7 | PARENB | CSTOPB | CRTSCTS;
  tio.c_cc[VMIN] = 1;
  // VTIME counts tenths of a second, so this is half a second, and the open has to bring it back
  // to 0.
  tio.c_cc[VTIME] = 5;
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  ASSERT_EQ(::tcsetattr(fd.get(), TCSANOW, &tio), 0);
}

TEST(SerialPort, SetsTheLineUpRaw115200EightNOne) {
  PtyPair pty;
  MessUpTheLine(pty.slavePath);
  const auto port = OpenOrFail(pty.slavePath);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->DevicePath(), pty.slavePath);

  // The settings as the terminal itself holds them, read through the port's own descriptor.
  const auto* line = dynamic_cast<const PosixTransport*>(&port->Link());
  // The cast gives null if the port's link is some other transport; stopping here keeps Descriptor
  // from being called through null.
  ASSERT_NE(line, nullptr);
  termios tio{};
  ASSERT_EQ(::tcgetattr(line->Descriptor(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B115200);
  EXPECT_EQ(::cfgetispeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Compared with both flags at once: a test for nonzero would pass with just one of them set.
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "no parity, one stop bit, no RTS/CTS";
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no XON/XOFF";
  EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u) << "bytes in untouched";
  EXPECT_EQ(tio.c_oflag & OPOST, 0u) << "bytes out untouched";
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "no line editing or echo";
  EXPECT_EQ(tio.c_cc[VMIN], 1) << "a blocking read waits for one byte, then takes what came";
  EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST(SerialPort, OpenFailuresNameThePortAndTheReason) {
  PtyPair pty;
  TempDir dir;
  const std::string missing = (dir.Root() / "ttyUSB9").string();
  const std::string plainFile = (dir.Root() / "image.bin").string();
  std::ofstream(plainFile) << "not a port";
  // Keeps the port open through the whole loop. Without it the row for pty.slavePath would open
  // normally instead of failing as busy.
  const auto holder = OpenOrFail(pty.slavePath);

  struct Row {
    std::string path;
    int code;
    std::string message;
  };
  // ENOTTY is what terminal calls give on a regular file, and EISDIR what open gives for a
  // directory asked for writing.
  const Row rows[] = {
      {missing, ENOENT,
       "cannot open " + missing +
           ": gone: No such file or directory (no such device: unplugged, or a wrong name)"},
      {pty.slavePath, EWOULDBLOCK,
       "cannot open " + pty.slavePath + ": busy: held by another program"},
      {plainFile, ENOTTY,
       "cannot open " + plainFile + ": not a serial port (Inappropriate ioctl for device)"},
      {dir.Root().string(), EISDIR, "cannot open " + dir.Root().string() + ": Is a directory"},
  };
  for (const Row& row : rows) {
    PortError error;
    EXPECT_EQ(SerialPort::Open(row.path, &error), nullptr) << row.path;
    EXPECT_EQ(error.code, row.code) << row.path;
    EXPECT_EQ(error.message, row.message);
  }
}

TEST(SerialPort, ClosingReleasesThePort) {
  PtyPair pty;
  // The reset destroys the port at once. The next open of the same path would fail as busy if the
  // first one's hold outlived it.
  OpenOrFail(pty.slavePath).reset();
  EXPECT_NE(OpenOrFail(pty.slavePath), nullptr);
}

TEST(PortErrors, EveryReasonHasItsText) {
  const std::string hint =
      " (add the user to the 'dialout' group: sudo usermod -aG dialout $USER, then log in again)";
  const std::string gone = " (no such device: unplugged, or a wrong name)";
  const std::pair<PortError, std::string> rows[] = {
      {OpenFailure("/dev/ttyUSB0", EACCES),
       "cannot open /dev/ttyUSB0: permission: Permission denied" + hint},
      {OpenFailure("/dev/ttyUSB0", EPERM),
       "cannot open /dev/ttyUSB0: permission: Operation not permitted" + hint},
      {OpenFailure("/dev/ttyUSB0", EWOULDBLOCK),
       "cannot open /dev/ttyUSB0: busy: held by another program"},
      {OpenFailure("/dev/ttyUSB0", EBUSY),
       "cannot open /dev/ttyUSB0: busy: held by another program"},
      {OpenFailure("/dev/ttyUSB9", ENOENT),
       "cannot open /dev/ttyUSB9: gone: No such file or directory" + gone},
      {OpenFailure("/dev/ttyUSB9", ENODEV),
       "cannot open /dev/ttyUSB9: gone: No such device" + gone},
      {OpenFailure("/dev/ttyUSB0", ENOTTY),
       "cannot open /dev/ttyUSB0: not a serial port (Inappropriate ioctl for device)"},
      {OpenFailure("/dev/ttyUSB0", EIO), "cannot open /dev/ttyUSB0: Input/output error"},
      {LossOf("/dev/ttyUSB0", 0), "port /dev/ttyUSB0 lost: device hung up"},
      {LossOf("/dev/ttyUSB0", EIO), "port /dev/ttyUSB0 lost: Input/output error"},
      {LossOf("/dev/ttyACM0", ENODEV), "port /dev/ttyACM0 lost: No such device"},
      {LossOf("/dev/ttyUSB0", ETIMEDOUT),
       "port /dev/ttyUSB0 lost: the device took no data (Connection timed out)"},
  };
  for (const auto& [error, message] : rows) EXPECT_EQ(error.message, message);
  EXPECT_EQ(OpenFailure("/dev/ttyUSB0", EACCES).code, EACCES);
  // Code 0 stands for a hang-up without a system error; it is kept as 0 and only the text says
  // "device hung up".
  EXPECT_EQ(LossOf("/dev/ttyUSB0", 0).code, 0);
}

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes(256);
  // The counter is an int because a std::uint8_t wraps from 255 to 0 and would never end the loop.
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::vector<std::uint8_t> LargestFrame() {
  // 4095 stuffed END bytes and the closing END: the longest message the update sends.
  std::vector<std::uint8_t> frame;
  // Each stuffed byte takes two, so the frame is 4095 * 2 + 1 = 8191 bytes long.
  for (int i = 0; i < 4095; ++i) frame.insert(frame.end(), {0xDB, 0xDC});
  frame.push_back(0xC0);
  return frame;
}

TEST(SerialPort, WritesArriveByteExact) {
  const std::pair<const char*, std::vector<std::uint8_t>> rows[] = {
      {"poll", {'P', 'R', 'O', 'G', 0xC0}},
      {"ask", {0x69}},
      {"every byte value, CR, LF, XON, XOFF and NUL included", AllByteValues()},
      {"largest frame", LargestFrame()},
  };
  for (const auto& [what, bytes] : rows) {
    PtyPair pty;
    const auto port = OpenOrFail(pty.slavePath);
    ASSERT_NE(port, nullptr);
    LossLog losses;
    port->SetLossHandler(losses.Handler());
    // The device side reads while the write is going on, as a real device would.
    auto received = std::async(std::launch::async, [&] { return pty.Receive(bytes.size()); });
    port->Write(bytes);
    EXPECT_EQ(received.get(), bytes) << what;
    EXPECT_EQ(losses.Count(), 0) << what;
    // The first Receive asks for bytes.size() bytes only, so a surplus would go unnoticed there.
    // This one waits briefly for a single byte more.
    EXPECT_TRUE(pty.Receive(1, std::chrono::milliseconds(20)).empty()) << what << ": extra bytes";
  }
}

TEST(SerialPort, AFailedWriteIsReportedOnceAndLaterWritesDoNothing) {
  PtyPair pty;
  const auto port = OpenOrFail(pty.slavePath);
  ASSERT_NE(port, nullptr);
  LossLog losses;
  port->SetLossHandler(losses.Handler());

  pty.master.reset();  // the device goes away
  const std::uint8_t poll[] = {'P', 'R', 'O', 'G', 0xC0};
  port->Write(poll);
  // The second write meets a port already lost; the count of 1 below covers both calls.
  port->Write(poll);
  EXPECT_EQ(losses.Count(), 1);
  EXPECT_EQ(losses.last.code, EIO);
  EXPECT_EQ(losses.last.message, "port " + pty.slavePath + " lost: Input/output error");
  EXPECT_TRUE(port->IsLost());
}

TEST(SerialPort, AfterALossSeenByTheReceiverWritesSendNothing) {
  PtyPair pty;
  const auto port = OpenOrFail(pty.slavePath);
  ASSERT_NE(port, nullptr);
  // Marks the port lost without touching the line and returns true as the first report. The master
  // is still open, so the 0x69 below would arrive if the write sent it.
  EXPECT_TRUE(port->ReportLoss(LossOf(port->DevicePath(), EIO)));
  const std::uint8_t ask[] = {0x69};
  port->Write(ask);
  EXPECT_TRUE(pty.Receive(1, std::chrono::milliseconds(50)).empty());
}

TEST(SerialPort, AWriteTheDeviceNeverTakesEndsAsALoss) {
  PtyPair pty;  // the master is never read: the pty's buffers fill and stay full
  const auto port = OpenOrFail(pty.slavePath);
  ASSERT_NE(port, nullptr);
  // Set before the write so the test ends soon: once the buffers are full, no progress can come,
  // and this limit turns the stall into ETIMEDOUT.
  port->SetWriteStallTimeout(std::chrono::milliseconds(100));
  LossLog losses;
  port->SetLossHandler(losses.Handler());

  // 4 << 20 is 4194304 bytes, far more than a pseudo-terminal buffers, so the write cannot finish
  // by itself.
  const std::vector<std::uint8_t> flood(4 << 20, 0x55);
  port->Write(flood);  // must come back instead of waiting for good
  EXPECT_EQ(losses.Count(), 1);
  EXPECT_EQ(losses.last.code, ETIMEDOUT);
}

TEST(SerialPort, ACancelledWriteReturnsAndIsNoLoss) {
  PtyPair pty;  // never read: the write stalls once the pty's buffers are full
  const auto port = OpenOrFail(pty.slavePath);
  ASSERT_NE(port, nullptr);
  port->SetWriteStallTimeout(std::chrono::hours(1));  // only the cancel can end it
  LossLog losses;
  port->SetLossHandler(losses.Handler());

  const std::vector<std::uint8_t> flood(4 << 20, 0x55);
  // Stays 0 until the writing thread stores its id, which it does before Write because that call
  // does not return until the cancel.
  std::atomic<pid_t> writer{0};
  auto writing = std::async(std::launch::async, [&] {
    writer = vexor::testing::ThisThreadId();
    port->Write(flood);
  });
  // The writer asleep: its write waits for room that never comes, so only the cancel ends it.
  ASSERT_TRUE(vexor::testing::WaitUntilAsleep(writer));
  port->CancelWrites();  // from another thread, as Ctrl-C does
  // Waits until Write has returned, so the checks below see the outcome of the cancelled write and
  // not one still under way.
  writing.get();
  EXPECT_EQ(losses.Count(), 0) << losses.last.message;
  EXPECT_FALSE(port->IsLost());
}

TEST(SerialPort, OnlyTheFirstLossReportCounts) {
  PtyPair pty;
  const auto port = OpenOrFail(pty.slavePath);
  ASSERT_NE(port, nullptr);
  LossLog losses;
  port->SetLossHandler(losses.Handler());

  std::vector<std::thread> reporters;
  std::atomic<int> firsts{0};
  for (int i = 0; i < 8; ++i) {
    // i is captured by value, since the loop changes it while the threads run.
    reporters.emplace_back([&, i] {
      // One thread reports a hang-up and seven report EIO. Whichever comes first wins, so the test
      // counts the reports and leaves the code unchecked.
      if (port->ReportLoss(LossOf(port->DevicePath(), i == 0 ? 0 : EIO))) ++firsts;
    });
  }
  // Joined before the counts are read: a thread still running could add a second first report
  // after the check.
  for (auto& t : reporters) t.join();
  EXPECT_EQ(firsts.load(), 1);
  EXPECT_EQ(losses.Count(), 1);
}

}  // namespace
}  // namespace vexor::serial
