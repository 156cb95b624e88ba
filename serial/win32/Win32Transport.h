// The serial line on Windows: a COM port opened for overlapped I/O with no sharing (Windows
// refuses every other open while it is held), set up with a DCB, its reader waiting on the line
// beside two events (one wakes the reader, one cancels writes). Only Windows files include this
// header.
//
// The reader waits one of two ways, whichever the driver allows. Reads are set to return at
// once, and Windows' own drivers do so even with nothing to read: there the reader waits for a
// comm event (a byte received, a line error). Where a read waits for data regardless (Wine's
// serial ports), the comm events are no use (Wine ends every such wait within milliseconds on a
// pseudo-terminal), and an overlapped one-byte read is the wait; its byte is the first the next
// Read hands on. Neither way polls.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Transport.h"
#include "UniqueHandle.h"

namespace vexor::serial {

// The events a line's waits end on, made by OpenTransport with the line.
struct LineEvents {
  UniqueHandle wake;       // auto-reset: one pending wake-up, however often it is set
  UniqueHandle cancel;     // manual-reset, set for good once CancelWrites has been called
  UniqueHandle commEvent;  // manual-reset: the comm wait's completion
  UniqueHandle waitRead;   // manual-reset: the one-byte waiting read's completion
  UniqueHandle readDone;   // manual-reset: a read's completion (the reader's)
  UniqueHandle writeDone;  // manual-reset: a write's completion (the writer's)
};

class Win32Transport final : public Transport {
 public:
  // Takes a line already opened and set up, and its events (OpenTransport makes both).
  Win32Transport(UniqueHandle line, LineEvents events);
  ~Win32Transport() override;

  WaitResult WaitReadable() override;
  ReadResult Read(std::span<std::uint8_t> buffer) override;
  int WriteAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) override;
  void CancelWrites() override;
  void WakeReader() override;

  // The line's handle, for code that looks at the port's own settings (tests); reads and
  // writes go through the calls above.
  HANDLE Handle() const { return line_.get(); }

  // Makes the reader wait on comm events whatever the driver does with reads, as it does on
  // Windows' own drivers: for tests, which run that way under Wine too. Call it before the
  // first wait, on the reader's thread.
  void WaitOnCommEventsOnly() { readsWait_ = ReadsWait::No; }

  // Called on the reader's thread each time a wait is about to block with the wake-up among what
  // it waits for: for tests, which can then wake a wait they know has begun instead of guessing
  // how long it takes to begin. Set it before the reader's first wait.
  void OnBlockingWait(std::function<void()> blocking) { onBlockingWait_ = std::move(blocking); }

 private:
  // What ClearCommError says: whether it could be asked, and how many bytes wait to be read.
  struct Queue {
    DWORD error = 0;  // the call's failure, 0 when it answered
    DWORD waiting = 0;
  };
  enum class ReadsWait { NotKnownYet, Yes, No };

  Queue QueueState() const;
  // One pass of the wait on a line whose reads wait: Readable when a byte came (or the line can
  // no longer say what it holds), Woken, Lost; nullopt when the reads turned out not to wait.
  std::optional<WaitResult> WaitOnRead();
  // The wait on the comm events, for a line whose reads return at once.
  WaitResult WaitOnCommEvents();
  // Takes the outcome of the one-byte read if it has ended; 0 or the read's failure.
  DWORD SettleWaitRead(bool block);
  // Starts the overlapped wait for a comm event unless one is pending; 0 or the system's code.
  DWORD ArmCommWait();
  // Ends a pending operation and waits for the system to let go of its OVERLAPPED.
  void Drop(OVERLAPPED& pending, bool& isPending);
  void AboutToBlock() {
    if (onBlockingWait_) onBlockingWait_();
  }

  UniqueHandle line_;
  LineEvents events_;
  // The reader's own state; each wait may stay pending from one WaitReadable to the next.
  ReadsWait readsWait_ = ReadsWait::NotKnownYet;
  OVERLAPPED waitRead_{};
  bool waitReadPending_ = false;
  std::uint8_t waitByte_ = 0;
  bool haveWaitByte_ = false;
  OVERLAPPED commWait_{};
  DWORD commMask_ = 0;
  bool commWaitPending_ = false;
  int idleWakes_ = 0;  // comm waits in a row that ended with nothing to read
  std::function<void()> onBlockingWait_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace vexor::serial
