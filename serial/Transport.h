// The serial line as the rest of the program sees it: open it exclusively, wait for bytes, read
// them, write them, and stop a stuck writer or a waiting reader from another thread. Each
// platform implements it in a file named for the platform (PosixTransport.cpp,
// Win32Transport.cpp); nothing above this header knows which one it runs on.
//
// Error codes are the system's own (errno on POSIX systems, GetLastError() on Windows); 0 means
// no error. SystemErrors.h turns them into a kind and a text, so callers never compare them with
// a platform's constants.
//
// Threads: one thread writes (WriteAll), one thread reads (WaitReadable, Read); the two never
// wait for each other. CancelWrites and WakeReader may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vexor::serial {

class Transport {
 public:
  enum class Event {
    Readable,  // bytes have arrived (or the line is about to report its end: Read tells)
    Woken,     // WakeReader was called
    Lost,      // the line hung up or failed: see `error`
  };
  struct WaitResult {
    Event event = Event::Readable;
    int error = 0;  // Lost: the system's code, or 0 for a hang-up (the device went away)
  };
  struct ReadResult {
    std::size_t count = 0;  // bytes placed at the start of the buffer; 0 when none had arrived
    bool lost = false;      // the line hung up or failed; nothing more will come
    int error = 0;          // lost: the system's code, or 0 for a hang-up
  };

  // Closes the line and gives up the exclusive hold.
  virtual ~Transport() = default;

  // Blocks until bytes can be read, WakeReader is called, or the line is lost. Wake-ups do not
  // pile up: any number of WakeReader calls before a wait end that one wait only.
  virtual WaitResult WaitReadable() = 0;

  // Moves what has arrived into `buffer` without ever blocking: a count of 0 means nothing yet.
  // A line that hung up or failed is reported as lost here as well as by WaitReadable.
  virtual ReadResult Read(std::span<std::uint8_t> buffer) = 0;

  // Writes every byte, waiting while the driver's buffer is full. Returns 0, or the system's
  // code of the failure: a timed-out kind when the driver took no byte for `stall`, a cancelled
  // kind once CancelWrites has been called (at once, also for a write already waiting).
  virtual int WriteAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) = 0;

  // Any thread: a write waiting for room gives up now, and every later write gives up at once.
  virtual void CancelWrites() = 0;

  // Any thread: the reader's current or next WaitReadable returns Event::Woken.
  virtual void WakeReader() = 0;
};

// Opens the device for the device on the other end: held exclusively (against every program
// that also locks its ports, and every other user but the administrator), 115200 8N1, raw, no
// flow control, reads returning at once, DTR and RTS low, both queues emptied, and the driver
// asked to pass received bytes on without delay where it can (a USB adapter's latency timer at
// 1 ms; given back as found on close). On failure
// returns nullptr and puts the system's code of the failing step in *error (a busy kind when
// another program holds the port, a not-a-serial-port kind when the device is no terminal).
std::unique_ptr<Transport> OpenTransport(const std::string& devicePath, int* error);

// Whether the port could be opened for an update right now: opened, held exclusively and found
// to be a terminal, then let go at once. Returns 0, or the system's code of the first failing
// step (the same codes OpenTransport reports). Thread-safe.
int ProbeTransport(const std::string& devicePath);

}  // namespace vexor::serial
