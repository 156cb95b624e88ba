// The serial line on POSIX systems: a terminal device held with flock plus TIOCEXCL, set up
// with termios (and the driver's low latency mode where it has one). The device's bytes are
// waited for in a blocking read() on a second descriptor of the same terminal (WakeableRead);
// writes wait for room in poll() beside an eventfd that cancels them. Only POSIX files include
// this header.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "Transport.h"
#include "UniqueFd.h"
#include "WakeableRead.h"

namespace vexor::serial {

// The one way this program opens a device node: read-write, never as the controlling terminal,
// never waiting for carrier, not inherited by programs it starts.
UniqueFd OpenDeviceNode(const std::string& devicePath);

class PosixTransport final : public Transport {
 public:
  // Takes a line already held and set up (OpenTransport does that), a blocking descriptor of
  // the same terminal for the reader's wait, and the writers' cancel eventfd; lowLatencySet:
  // the open turned the driver's low latency mode on, and the close turns it off again.
  PosixTransport(UniqueFd line, UniqueFd reader, UniqueFd cancel, bool lowLatencySet);
  ~PosixTransport() override;

  WaitResult WaitReadable() override;
  ReadResult Read(std::span<std::uint8_t> buffer) override;
  int WriteAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) override;
  void CancelWrites() override;
  void WakeReader() override;

  // The line's descriptor, for code that looks at the terminal's own settings (tests); reads
  // and writes go through the calls above.
  int Descriptor() const { return line_.get(); }

 private:
  ReadResult ReadOnce(std::span<std::uint8_t> buffer) const;
  UniqueFd line_;    // non-blocking: the writes, the lock, a Read with nothing waited for
  UniqueFd reader_;  // blocking: WaitReadable sleeps in its read()
  UniqueFd cancel_;  // readable for good once CancelWrites has been called
  WakeableRead wait_;
  // What WaitReadable's read brought and Read has not yet handed out (the reader's thread only).
  std::array<std::uint8_t, 4096> arrived_{};
  std::size_t arrivedBegin_ = 0;
  std::size_t arrivedEnd_ = 0;
  std::atomic<bool> cancelled_{false};
  bool lowLatencySet_ = false;
};

}  // namespace vexor::serial
