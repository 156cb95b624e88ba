// The serial line on POSIX systems: a terminal device held with flock plus TIOCEXCL, set up
// with termios (and the driver's low latency mode where it has one), waited on with poll()
// beside two eventfds (one wakes the reader, one cancels writes). Only POSIX files include this
// header.
#pragma once

#include <atomic>
#include <string>

#include "Transport.h"
#include "UniqueFd.h"

namespace vexor::serial {

// The one way this program opens a device node: read-write, never as the controlling terminal,
// never waiting for carrier, not inherited by programs it starts.
UniqueFd OpenDeviceNode(const std::string& devicePath);

class PosixTransport final : public Transport {
 public:
  // Takes a line already held and set up (OpenTransport does that), the reader's wake-up
  // eventfd and the writers' cancel eventfd; lowLatencySet: the open turned the driver's low
  // latency mode on, and the close turns it off again.
  PosixTransport(UniqueFd line, UniqueFd wake, UniqueFd cancel, bool lowLatencySet);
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
  UniqueFd line_;
  UniqueFd wake_;    // readable while a wake-up is pending; WaitReadable drains it
  UniqueFd cancel_;  // readable for good once CancelWrites has been called
  std::atomic<bool> cancelled_{false};
  bool lowLatencySet_ = false;
};

}  // namespace vexor::serial
