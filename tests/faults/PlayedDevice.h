// A device played by a fault test on a pseudo-terminal, for the faults the simulator cannot
// make: it sends whatever lines the test wants, decodes the host's frames, can stop taking the
// host's bytes (a device whose input is full) and can hang up at any moment.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Messages.h"
#include "PtyPair.h"
#include "SlipDecoder.h"
#include "UniqueFd.h"

namespace vexor::faults {

class PlayedDevice {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // A second descriptor on the terminal's host side is kept (never read), so the test can stop
  // the host's output there; it also lets the device side be written before the host opens.
  PlayedDevice()
      : hostSide_(::open(pty_.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!hostSide_.valid()) throw std::runtime_error("cannot open " + pty_.slavePath);
  }

  const std::string& Port() const { return pty_.slavePath; }

  void Send(const std::string& bytes) const { pty_.Send(bytes); }

  // The host's next frame, polls ("PROG") skipped; nullopt when the host sent nothing for
  // `quiet`, or broke its byte stuffing.
  std::optional<Bytes> ReceiveFrame(std::chrono::milliseconds quiet = std::chrono::seconds(5)) {
    for (;;) {
      std::optional<std::uint8_t> byte = NextByte(quiet);
      if (!byte) return std::nullopt;
      switch (decoder_.Push(*byte)) {
        case sim::SlipDecoder::Step::More:
          break;
        case sim::SlipDecoder::Step::BadEscape:
          return std::nullopt;
        case sim::SlipDecoder::Step::FrameEnd: {
          Bytes frame(decoder_.Frame().begin(), decoder_.Frame().end());
          if (!IsPoll(frame)) return frame;
        }
      }
    }
  }

  // Waits for the host's first poll: its port is open and set up.
  bool AwaitPoll(std::chrono::milliseconds quiet = std::chrono::seconds(5)) {
    for (;;) {
      std::optional<std::uint8_t> byte = NextByte(quiet);
      if (!byte) return false;
      if (decoder_.Push(*byte) == sim::SlipDecoder::Step::FrameEnd && IsPoll(Frame())) return true;
    }
  }

  // Whether any byte at all comes from the host within `quiet`.
  bool HostSendsAnything(std::chrono::milliseconds quiet) { return NextByte(quiet).has_value(); }

  // From now on the host's writes find no room: they wait as on a device that stopped reading.
  void StopTakingBytes() const {
    if (::tcflow(hostSide_.get(), TCOOFF) != 0) throw std::runtime_error("tcflow failed");
  }

  // The host's output flows again.
  void StartTakingBytes() const {
    if (::tcflow(hostSide_.get(), TCOON) != 0) throw std::runtime_error("tcflow failed");
  }

  // The cable is pulled: the host's side of the terminal hangs up.
  void HangUp() {
    pty_.master.reset();
    hostSide_.reset();
  }

 private:
  Bytes Frame() const { return Bytes(decoder_.Frame().begin(), decoder_.Frame().end()); }

  static bool IsPoll(const Bytes& frame) {
    return frame.size() + 1 == kPollMessage.size() &&
           std::equal(frame.begin(), frame.end(), kPollMessage.begin());
  }

  std::optional<std::uint8_t> NextByte(std::chrono::milliseconds quiet) {
    if (at_ == pending_.size()) {
      pending_ = pty_.Receive(1, quiet);
      at_ = 0;
      if (pending_.empty()) return std::nullopt;
    }
    return pending_[at_++];
  }

  vexor::testing::PtyPair pty_;
  vexor::UniqueFd hostSide_;
  sim::SlipDecoder decoder_;
  Bytes pending_;
  std::size_t at_ = 0;
};

}  // namespace vexor::faults
