// The open serial port: set up for the device (115200 8N1, raw, no flow control, DTR and RTS
// low), held exclusively, and written to as the update's byte sink.
//
// The platform's part is the Transport (Transport.h); this class keeps the rules every platform
// shares: how failures become one report, and when writes stop.
//
// Threads: one thread writes (the window's), the receiver waits and reads through Link() on
// another. They share only the lost state, so neither waits for the other. SetLossHandler,
// ReportLoss and CancelWrites may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "ByteSink.h"
#include "PortError.h"
#include "Transport.h"

namespace vexor::serial {

class SerialPort : public ByteSink {
 public:
  // A write that gets no byte into the driver for this long counts as a lost port, so that a
  // device that stops taking data cannot freeze the caller for good.
  static constexpr std::chrono::milliseconds kDefaultWriteStall{10000};

  // Opens and sets up the port; nullptr and *error filled when it cannot be opened. The port is
  // locked (flock) for as long as it is open, so ProbePort fails on it meanwhile.
  static std::unique_ptr<SerialPort> Open(const std::string& devicePath, PortError* error);
  ~SerialPort() override;  // closes the port and releases the lock

  // Writes every byte before returning (one message per call). A failure is reported once
  // through the loss handler and later writes do nothing.
  void Write(std::span<const std::uint8_t> bytes) override;

  // Called once in all, from whichever thread saw it, when the port is lost (hang-up, read or
  // write error); it may run inside Write() or on the receiver's thread, so a window posts the
  // news to its own thread. Replaces the previous handler.
  void SetLossHandler(std::function<void(const PortError&)> handler);

  // Marks the port lost; the first report (from either thread) calls the loss handler and
  // returns true, later ones do nothing. The receiver reports read-side losses here.
  bool ReportLoss(const PortError& error);
  bool IsLost() const { return lost_.load(); }

  void SetWriteStallTimeout(std::chrono::milliseconds stall) { writeStall_ = stall; }

  // Any thread: a write waiting for the driver to take bytes gives up now, and later writes do
  // nothing. For a program that is ending on purpose (Ctrl-C): the port is not reported lost.
  void CancelWrites();

  const std::string& DevicePath() const { return devicePath_; }

  // The line itself, for the one thread that reads it (TMyThread) and for wake-ups. Writes go
  // through Write(), which keeps the lost state.
  Transport& Link() { return *link_; }

 private:
  SerialPort(std::string devicePath, std::unique_ptr<Transport> link);
  std::string devicePath_;
  std::unique_ptr<Transport> link_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> cancelled_{false};
  std::chrono::milliseconds writeStall_ = kDefaultWriteStall;  // the writing thread's own
  std::mutex handlerMutex_;  // guards onLoss_ only; never held while writing or reading
  std::function<void(const PortError&)> onLoss_;
};

}  // namespace vexor::serial
