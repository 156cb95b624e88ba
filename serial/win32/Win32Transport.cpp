// The serial line on Windows: a DCB for the line, no sharing for exclusivity, overlapped I/O
// and events for every wait (the reader's two ways of waiting: Win32Transport.h).
#include "Win32Transport.h"

#include <algorithm>
#include <limits>

#include "Win32ErrorText.h"
#include "Win32Utf16.h"

namespace vexor::serial {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kQueueSize = 4096;
// Comm waits in a row that may end with nothing to read before the reader takes a breath
// between them: a stale event ends one wait at most, but a driver that keeps ending its waits
// at once must not make the reader spin.
constexpr int kIdleWakesBeforePause = 3;
constexpr DWORD kIdlePauseMs = 10;

// A folder refuses the open with "access denied", which would read as a busy port.
DWORD OpenFailureOf(const std::string& path, DWORD error) {
  if (error != ERROR_ACCESS_DENIED) return error;
  const DWORD attributes = ::GetFileAttributesW(Utf16FromUtf8(path).c_str());
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return folder ? kErrorDirectoryNotSupported : error;
}

// No sharing: while this handle lives, Windows refuses every other open of the port.
UniqueHandle OpenLine(const std::string& devicePath, DWORD* error) {
  UniqueHandle line(::CreateFileW(Utf16FromUtf8(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  *error = line.valid() ? 0 : OpenFailureOf(devicePath, ::GetLastError());
  return line;
}

// The first comm call, which anything that is no serial port refuses; the probe asks the same.
DWORD ReadLineState(HANDLE line, DCB* dcb) {
  *dcb = DCB{};
  dcb->DCBlength = sizeof(DCB);
  return ::GetCommState(line, dcb) ? 0 : ::GetLastError();
}

// The device talks 115200 8N1 with no flow control of any kind and sends binary-clean bytes:
// nothing may be checked, replaced, stripped or held back on the way in or out. The fields not
// named here keep the values read.
DWORD SetLine(HANDLE line, DCB dcb) {
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.ErrorChar = 0;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  dcb.fDummy2 = 0;
  return ::SetCommState(line, &dcb) ? 0 : ::GetLastError();
}

// The DCB's DTR_CONTROL_DISABLE and RTS_CONTROL_DISABLE already lower both lines; the escapes
// lower them explicitly as well, as the POSIX build does after its open. A line without modem
// lines (a pseudo-terminal under Wine) refuses them, and there is nothing to lower there.
void LowerModemLines(HANDLE line) {
  [[maybe_unused]] const BOOL dtrLow = ::EscapeCommFunction(line, CLRDTR);
  [[maybe_unused]] const BOOL rtsLow = ::EscapeCommFunction(line, CLRRTS);
}

// Reads return at once with what has arrived; the reader waits in WaitCommEvent, not in the
// read. The write timeouts keep the values read: the writer keeps its own stall timeout.
DWORD SetImmediateReads(HANDLE line) {
  COMMTIMEOUTS timeouts{};
  if (!::GetCommTimeouts(line, &timeouts)) return ::GetLastError();
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  return ::SetCommTimeouts(line, &timeouts) ? 0 : ::GetLastError();
}

// Everything an open does after the first comm call; 0 or the code of the failing step.
DWORD SetUpLine(HANDLE line, const DCB& read) {
  if (!::SetupComm(line, kQueueSize, kQueueSize)) return ::GetLastError();
  if (const DWORD code = SetLine(line, read); code != 0) return code;
  LowerModemLines(line);
  if (const DWORD code = SetImmediateReads(line); code != 0) return code;
  if (!::PurgeComm(line, PURGE_RXCLEAR | PURGE_TXCLEAR)) return ::GetLastError();
  DWORD errors = 0;  // whatever the line recorded before us is of no interest
  if (!::ClearCommError(line, &errors, nullptr)) return ::GetLastError();
  // The events that end the reader's wait: a byte received, or a line error.
  if (!::SetCommMask(line, EV_RXCHAR | EV_ERR)) return ::GetLastError();
  return 0;
}

DWORD MakeEvents(LineEvents* events) {
  const auto make = [](BOOL manualReset, UniqueHandle* event) {
    event->reset(::CreateEventA(nullptr, manualReset, FALSE, nullptr));
    return event->valid() ? DWORD{0} : ::GetLastError();
  };
  for (const auto& [manualReset, event] :
       {std::pair{FALSE, &events->wake}, std::pair{TRUE, &events->cancel},
        std::pair{TRUE, &events->commEvent}, std::pair{TRUE, &events->waitRead},
        std::pair{TRUE, &events->readDone}, std::pair{TRUE, &events->writeDone}}) {
    if (const DWORD code = make(manualReset, event); code != 0) return code;
  }
  return 0;
}

DWORD MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

}  // namespace

std::unique_ptr<Transport> OpenTransport(const std::string& devicePath, int* error) {
  DWORD code = 0;
  UniqueHandle line = OpenLine(devicePath, &code);
  DCB dcb{};
  if (code == 0) code = ReadLineState(line.get(), &dcb);
  if (code == 0) code = SetUpLine(line.get(), dcb);
  LineEvents events;
  if (code == 0) code = MakeEvents(&events);
  *error = static_cast<int>(code);
  if (code != 0) return nullptr;
  return std::make_unique<Win32Transport>(std::move(line), std::move(events));
}

int ProbeTransport(const std::string& devicePath) {
  DWORD code = 0;
  const UniqueHandle line = OpenLine(devicePath, &code);
  if (code != 0) return static_cast<int>(code);
  // It opens, but a device that is no serial port cannot be set up: not free for an update.
  DCB dcb{};
  return static_cast<int>(ReadLineState(line.get(), &dcb));
}  // the close lets go of the port

Win32Transport::Win32Transport(UniqueHandle line, LineEvents events)
    : line_(std::move(line)), events_(std::move(events)) {}

Win32Transport::~Win32Transport() {
  Drop(waitRead_, waitReadPending_);
  Drop(commWait_, commWaitPending_);
}

void Win32Transport::Drop(OVERLAPPED& pending, bool& isPending) {
  if (!isPending) return;
  // Fails with ERROR_NOT_FOUND when the operation has ended meanwhile; either way it is over
  // once the system says so, and only then may its OVERLAPPED go.
  [[maybe_unused]] const BOOL cancelled = ::CancelIoEx(line_.get(), &pending);
  DWORD ignored = 0;
  [[maybe_unused]] const BOOL ended = ::GetOverlappedResult(line_.get(), &pending, &ignored, TRUE);
  isPending = false;
}

Win32Transport::Queue Win32Transport::QueueState() const {
  DWORD errors = 0;  // line errors (framing, overrun): the bytes are passed on as they came
  COMSTAT status{};
  if (!::ClearCommError(line_.get(), &errors, &status)) return {::GetLastError(), 0};
  return {0, status.cbInQue};
}

Transport::WaitResult Win32Transport::WaitReadable() {
  for (;;) {
    if (::WaitForSingleObject(events_.wake.get(), 0) == WAIT_OBJECT_0) return {Event::Woken, 0};
    if (haveWaitByte_) return {Event::Readable, 0};
    // Bytes that are queued already raise no new comm event: look before waiting (a one-byte
    // read that is out takes them itself). A line that cannot even say what it holds is left
    // to Read, which hands on what came before it reports the loss.
    if (!waitReadPending_) {
      const Queue queue = QueueState();
      if (queue.error != 0 || queue.waiting > 0) {
        idleWakes_ = 0;
        return {Event::Readable, 0};
      }
    }
    if (readsWait_ == ReadsWait::No) return WaitOnCommEvents();
    if (const std::optional<WaitResult> waited = WaitOnRead()) return *waited;
  }
}

std::optional<Transport::WaitResult> Win32Transport::WaitOnRead() {
  // A failed read is told by the line's own state where it has one (Wine's read of a hung-up
  // pseudo-terminal says "broken pipe", its ClearCommError "not ready", as for every other
  // call), so a loss reads the same whichever call met it first.
  const auto lost = [this](DWORD error) {
    const Queue queue = QueueState();
    return WaitResult{Event::Lost, static_cast<int>(queue.error != 0 ? queue.error : error)};
  };
  if (!waitReadPending_) {
    if (!::ResetEvent(events_.waitRead.get())) return lost(::GetLastError());
    waitRead_ = OVERLAPPED{};
    waitRead_.hEvent = events_.waitRead.get();
    waitReadPending_ = true;
    if (!::ReadFile(line_.get(), &waitByte_, 1, nullptr, &waitRead_)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) {
        waitReadPending_ = false;
        return lost(error);
      }
    } else if (const DWORD error = SettleWaitRead(false); error != 0) {  // done at once
      return lost(error);
    }
  }
  if (waitReadPending_) {
    // The wake-up first: when both are signalled, Stop() is not kept waiting by a busy line.
    const HANDLE objects[] = {events_.wake.get(), events_.waitRead.get()};
    AboutToBlock();
    const DWORD signalled = ::WaitForMultipleObjects(2, objects, FALSE, INFINITE);
    if (signalled == WAIT_OBJECT_0) return WaitResult{Event::Woken, 0};  // the read stays out
    if (signalled != WAIT_OBJECT_0 + 1) return lost(::GetLastError());
    if (const DWORD error = SettleWaitRead(false); error != 0) return lost(error);
  }
  if (haveWaitByte_) return WaitResult{Event::Readable, 0};
  return std::nullopt;  // it ended with nothing: the reads return at once, look again
}

DWORD Win32Transport::SettleWaitRead(bool block) {
  if (!waitReadPending_) return 0;
  DWORD got = 0;
  if (!::GetOverlappedResult(line_.get(), &waitRead_, &got, block)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return 0;  // still waiting for a byte
    waitReadPending_ = false;
    // Windows cancels a thread's reads when it ends: the next receiver waits anew. A line that
    // is gone says so when it is looked at next.
    return error == ERROR_OPERATION_ABORTED ? 0 : error;
  }
  waitReadPending_ = false;
  if (got > 0) {
    haveWaitByte_ = true;
    readsWait_ = ReadsWait::Yes;
  } else {
    // A read that returns with nothing is no wait: this driver keeps to the timeouts.
    readsWait_ = ReadsWait::No;
  }
  return 0;
}

Transport::WaitResult Win32Transport::WaitOnCommEvents() {
  for (;;) {
    if (idleWakes_ >= kIdleWakesBeforePause) {
      AboutToBlock();
      const DWORD paused = ::WaitForSingleObject(events_.wake.get(), kIdlePauseMs);
      if (paused == WAIT_OBJECT_0) return {Event::Woken, 0};
      if (paused == WAIT_FAILED) return {Event::Lost, static_cast<int>(::GetLastError())};
    }
    if (!commWaitPending_) {
      if (const DWORD error = ArmCommWait(); error != 0)
        return {Event::Lost, static_cast<int>(error)};
      // Ended at once, or just started: either way bytes may have come meanwhile that raised
      // no event of their own, so the queue is looked at once more before sleeping.
      if (!commWaitPending_) ++idleWakes_;
    } else {
      const HANDLE objects[] = {events_.wake.get(), events_.commEvent.get()};
      AboutToBlock();
      const DWORD signalled = ::WaitForMultipleObjects(2, objects, FALSE, INFINITE);
      if (signalled == WAIT_OBJECT_0) return {Event::Woken, 0};  // the comm wait stays pending
      if (signalled != WAIT_OBJECT_0 + 1) return {Event::Lost, static_cast<int>(::GetLastError())};
      // Whatever the wait reports (the mask, "aborted" as Wine ends it, a failure), the queue
      // says what happened: a line that can no longer answer is reported lost by Read, and one
      // that can no longer be waited on by the next WaitCommEvent.
      DWORD ignored = 0;
      [[maybe_unused]] const BOOL ended =
          ::GetOverlappedResult(line_.get(), &commWait_, &ignored, FALSE);
      commWaitPending_ = false;
      ++idleWakes_;
    }
    const Queue queue = QueueState();
    if (queue.error != 0 || queue.waiting > 0) {
      idleWakes_ = 0;
      return {Event::Readable, 0};
    }
    if (::WaitForSingleObject(events_.wake.get(), 0) == WAIT_OBJECT_0) return {Event::Woken, 0};
  }
}

DWORD Win32Transport::ArmCommWait() {
  if (commWaitPending_) return 0;
  if (!::ResetEvent(events_.commEvent.get())) return ::GetLastError();
  commWait_ = OVERLAPPED{};
  commWait_.hEvent = events_.commEvent.get();
  commMask_ = 0;
  if (::WaitCommEvent(line_.get(), &commMask_, &commWait_)) return 0;  // an event was there
  const DWORD error = ::GetLastError();
  if (error != ERROR_IO_PENDING) return error;
  commWaitPending_ = true;
  return 0;
}

Transport::ReadResult Win32Transport::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return {};
  std::size_t count = 0;
  // What has come is handed on before a failure is: the next call reports that.
  const auto lost = [&count](DWORD error) {
    return count > 0 ? ReadResult{count, false, 0} : ReadResult{0, true, static_cast<int>(error)};
  };
  if (const DWORD error = SettleWaitRead(false); error != 0) return lost(error);
  // The queue: a line that cannot say what it holds is lost (a hung-up line under Wine fails
  // here, while its reads would succeed with nothing), and reading no more than it holds never
  // waits, whatever the driver makes of the immediate timeouts.
  Queue queue = QueueState();
  if (queue.error != 0) return lost(queue.error);
  if (waitReadPending_ && queue.waiting > 0) {
    // The one-byte read that is out takes the next byte, and is about to: a second read would
    // queue behind it and wait for one byte more than has come.
    if (const DWORD error = SettleWaitRead(true); error != 0) return lost(error);
    queue = QueueState();
    if (queue.error != 0) queue.waiting = 0;  // the next call reports it
  }
  if (haveWaitByte_) {
    buffer[count++] = waitByte_;
    haveWaitByte_ = false;
  }
  if (waitReadPending_ || queue.waiting == 0 || count == buffer.size()) return {count, false, 0};
  if (!::ResetEvent(events_.readDone.get())) return lost(::GetLastError());
  OVERLAPPED read{};
  read.hEvent = events_.readDone.get();
  const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - count, queue.waiting));
  if (!::ReadFile(line_.get(), buffer.data() + count, size, nullptr, &read)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) return lost(error);
  }
  // The bytes are there: the read is done, or about to be.
  DWORD got = 0;
  if (!::GetOverlappedResult(line_.get(), &read, &got, TRUE)) return lost(::GetLastError());
  return {count + got, false, 0};
}

int Win32Transport::WriteAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall) {
  if (cancelled_.load()) return ERROR_CANCELLED;
  Clock::time_point deadline = Clock::now() + stall;
  while (!bytes.empty()) {
    if (cancelled_.load()) return ERROR_CANCELLED;
    if (!::ResetEvent(events_.writeDone.get())) return static_cast<int>(::GetLastError());
    OVERLAPPED write{};
    write.hEvent = events_.writeDone.get();
    // The whole message in one call, as the device expects one write per message (a frame is at
    // most 8,191 bytes, well inside one call). Only a write the driver stopped taking for a
    // whole stall, after taking part of it, sends the rest in a second call.
    const auto length =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    if (!::WriteFile(line_.get(), bytes.data(), length, nullptr, &write)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) return static_cast<int>(error);
    }
    // Wait for the driver to take the message, but not past a cancel: a device that stopped
    // taking data must not keep Ctrl-C waiting for the whole stall. A message at 115200 baud
    // takes well under a second, far inside the stall.
    const HANDLE objects[] = {events_.writeDone.get(), events_.cancel.get()};
    const DWORD signalled =
        ::WaitForMultipleObjects(2, objects, FALSE, MillisecondsUntil(deadline));
    const DWORD waitError = signalled == WAIT_FAILED ? ::GetLastError() : 0;
    DWORD written = 0;
    if (signalled != WAIT_OBJECT_0) {
      // Take the write back before its OVERLAPPED goes; it may have finished meanwhile.
      [[maybe_unused]] const BOOL cancelled = ::CancelIoEx(line_.get(), &write);
      [[maybe_unused]] const BOOL ended =
          ::GetOverlappedResult(line_.get(), &write, &written, TRUE);
      if (signalled == WAIT_OBJECT_0 + 1) return ERROR_CANCELLED;
      if (signalled == WAIT_FAILED) return static_cast<int>(waitError);
      if (written == 0) return ERROR_TIMEOUT;  // the driver took no byte for the whole stall
    } else if (!::GetOverlappedResult(line_.get(), &write, &written, FALSE)) {
      return static_cast<int>(::GetLastError());
    }
    if (written > 0) deadline = Clock::now() + stall;
    bytes = bytes.subspan(written);
  }
  return 0;
}

void Win32Transport::CancelWrites() {
  cancelled_.store(true);
  // Never reset: every later wait for the driver ends at once too. Setting a valid event cannot
  // fail.
  [[maybe_unused]] const BOOL set = ::SetEvent(events_.cancel.get());
}

void Win32Transport::WakeReader() {
  [[maybe_unused]] const BOOL set = ::SetEvent(events_.wake.get());
}

}  // namespace vexor::serial
