// The serial line on Windows: a COM port opened for overlapped I/O with no sharing (Windows
// refuses every other open while it is held), set up with a DCB, waited on with WaitCommEvent
// beside two events (one wakes the reader, one cancels writes). Only Windows files include this
// header.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "Transport.h"
#include "UniqueHandle.h"

namespace vexor::serial {

// The events a line's waits end on, made by OpenTransport with the line.
struct LineEvents {
  UniqueHandle wake;       // auto-reset: one pending wake-up, however often it is set
  UniqueHandle cancel;     // manual-reset, set for good once CancelWrites has been called
  UniqueHandle commEvent;  // manual-reset: the comm wait's completion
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

 private:
  // What ClearCommError says: whether it could be asked, and how many bytes wait to be read.
  struct Queue {
    DWORD error = 0;  // the call's failure, 0 when it answered
    DWORD waiting = 0;
  };
  Queue QueueState() const;
  // Starts the overlapped wait for a comm event unless one is pending; 0 or the system's code.
  DWORD ArmCommWait();
  // Ends a pending comm wait and waits for the system to let go of its OVERLAPPED.
  void DropCommWait();

  UniqueHandle line_;
  LineEvents events_;
  // The reader's comm wait; it may stay pending from one WaitReadable to the next.
  OVERLAPPED commWait_{};
  DWORD commMask_ = 0;
  bool commWaitPending_ = false;
  int idleWakes_ = 0;  // comm waits in a row that ended with nothing to read
  std::atomic<bool> cancelled_{false};
};

}  // namespace vexor::serial
