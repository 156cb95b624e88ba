/*
 * Plays the device's side of one programming run over a DeviceLink and returns an exit status with
 * the closing text. Run drives the order: await the host's polls, optionally send noise, request
 * and verify the configured blocks, check the identity record, then answer asks until the linger
 * ends. Bytes come up through NextByte from chunks the link has read, and the SLIP decoder turns
 * them into frames. Helpers report trouble by throwing Failure, which Run turns into the result.
 * Two clocks run side by side: when read() returned a byte and when the line would have delivered
 * it; actFrom_ carries the latter into the next thing sent.
 */
#include "DeviceSession.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "DurationText.h"
#include "ExitStatus.h"
#include "Messages.h"
#include "RecordChecker.h"
#include "SlipDecoder.h"
#include "StopSignals.h"
#include "TextCodec.h"

namespace vexor::sim {
namespace {

using SteadyClock = DeviceLink::SteadyClock;

// How much of the region the requests pull: all of it, or up to a few bytes short of its end
// when no last request ends exactly there.
std::int64_t PulledBytes(const std::vector<BlockRequest>& requests) {
  std::int64_t end = 0;
  // The furthest end is taken instead of a sum of sizes, so overlapping blocks count once: 1024
  // bytes at offset 0 and 1024 at offset 1000 give 2024, not 2048. With no requests the result is
  // 0.
  for (const BlockRequest& request : requests) end = std::max(end, request.offset + request.size);
  return end;
}

// A frame that runs this long without an end byte cannot be an answer to any request.
constexpr std::size_t kMaxFrameBytes = kFrameBufferSize;

// Ends the session with an exit status and the reason for the final line.
struct Failure {
  int status;
  std::string message;
};

// Two digits with a fixed "0x" in front; Linger cuts that prefix off by position, so its length
// must stay two.
std::string ByteText(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string SignalName(int signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

// The text is used both in waiting contexts and in mismatch messages. The widest values print 70
// characters, so the buffer cuts nothing off.
std::string BlockName(const BlockRequest& request) {
  char text[80];
  std::snprintf(text, sizeof text, "block %d (%ssize 0x%03X, offset %lld)",
                static_cast<int>(request.number), request.tail ? "tail, " : "",
                static_cast<unsigned>(request.size), static_cast<long long>(request.offset));
  return text;
}

std::string Printable(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return DecodeCp1251(line);
}

bool IsPollFrame(std::span<const std::uint8_t> frame) {
  // The decoder consumes the end byte, so the last byte of kPollMessage is left out of the
  // comparison. Giving both ends of both ranges makes a frame of another length unequal instead of
  // reading past it.
  return std::equal(frame.begin(), frame.end(), kPollMessage.begin(), kPollMessage.end() - 1);
}

// Good for one run, as the unread bytes, decoder state and tally are not reset. It keeps
// references to the link, the configuration and the report, which must outlive it.
class Session {
 public:
  Session(DeviceLink& link, const SessionConfig& config, SessionReport& report, LocalClock clock)
      : link_(link), config_(config), report_(report), clock_(std::move(clock)) {}

  SessionResult Run();

 private:
  struct Byte {
    std::uint8_t value = 0;
    SteadyClock::time_point arrival;  // when the line would have delivered it whole
    // Shared by all bytes of one chunk, whereas arrival differs from byte to byte when the line is
    // paced.
    SteadyClock::time_point readAt;   // when read() returned it
  };
  struct Frame {
    std::vector<std::uint8_t> bytes;
    SteadyClock::time_point readAt;   // of the end byte
    SteadyClock::time_point arrival;  // when the line had delivered the end byte
  };
  // The traffic from the first request on, for the summary.
  struct Tally {
    // Set by the first request and cleared once the identity frame is in, so polls, noise and test
    // mode stay out of the figures.
    bool counting = false;
    SteadyClock::time_point start;
    TrafficSummary summary;
  };

  LinkEvent NextByte(SteadyClock::time_point deadline, Byte& byte);
  Byte ExpectByte(SteadyClock::time_point deadline, const std::string& context);
  [[noreturn]] void FailOn(LinkEvent event, const std::string& context);
  void ActAt(SteadyClock::time_point arrival, const std::string& context);
  SteadyClock::time_point Send(std::string_view bytes, const std::string& context);

  void AwaitPolls();
  void SendGarbage();
  void FetchBlock(const BlockRequest& request);
  Frame ReceiveFrame(SteadyClock::time_point sentAt, const std::string& name,
                     std::span<const std::uint8_t> expected);
  void Verify(const Frame& frame, const BlockRequest& request, const std::string& name);
  void CheckIdentity();
  std::size_t Linger(bool testMode);
  SessionResult DeliverFault(const BlockRequest& request, std::size_t verified);

  DeviceLink& link_;
  const SessionConfig& config_;
  SessionReport& report_;
  LocalClock clock_;

  // A copy, because the span that Read hands out is valid only until the next Read.
  std::vector<std::uint8_t> pending_;  // the last chunk read, consumed byte by byte
  // Equal to pending_.size() when nothing is left, which also holds at the start, so the first
  // NextByte goes to the link.
  std::size_t pendingAt_ = 0;
  SteadyClock::time_point chunkStart_, chunkReadAt_;
  SlipDecoder decoder_;
  // Set by the first frame taken as an answer, right or wrong; from then on a "PROG" frame is no
  // longer excused as a late poll.
  bool frameSeen_ = false;
  std::string identity_;
  Tally tally_;
  // When the last thing the device waited for had arrived on the line: what it sends in answer
  // starts on the line then, however late this process gets round to writing it.
  SteadyClock::time_point actFrom_{};
};

SessionResult Session::Run() {
  try {
    AwaitPolls();
    if (config_.garbage > 0) SendGarbage();
    for (std::size_t i = 0; i < config_.requests.size(); ++i) {
      FetchBlock(config_.requests[i]);
      // afterRequest is an index from 0, while the reported count is i + 1: a value of 2 strikes
      // after the third block and reports 3 verified. The return skips the identity check and test
      // mode.
      if (config_.fault.kind != Fault::Kind::None && config_.fault.afterRequest == i) {
        return DeliverFault(config_.requests[i], i + 1);
      }
    }
    CheckIdentity();
    std::size_t asks = Linger(true);
    std::string line = "OK: " + std::to_string(PulledBytes(config_.requests)) + " bytes in " +
                       std::to_string(config_.requests.size()) + " blocks verified, identity " +
                       identity_;
    if (asks > 0) line += "; " + std::to_string(asks) + " asks answered in test mode";
    return {exit_status::kOk, line};
  } catch (const Failure& failure) {
    return {failure.status, "FAIL: " + failure.message};
  }
}

LinkEvent Session::NextByte(SteadyClock::time_point deadline, Byte& byte) {
  // The link is read only when the last chunk is used up, so bytes that came in together with the
  // end of a poll or frame stay for whoever asks next. While such bytes remain, the deadline is
  // not looked at.
  if (pendingAt_ == pending_.size()) {
    DeviceLink::Input input = link_.Read(deadline);
    if (input.event != LinkEvent::Data) return input.event;
    pending_.assign(input.bytes.begin(), input.bytes.end());
    pendingAt_ = 0;
    chunkStart_ = input.start;
    chunkReadAt_ = input.readAt;
  }
  std::size_t index = pendingAt_++;
  byte = {pending_[index], link_.ArrivalOf(chunkStart_, index), chunkReadAt_};
  // Counted when consumed, not when read, so bytes behind the identity frame in the same chunk are
  // left out of the summary.
  if (tally_.counting) ++tally_.summary.bytesFromHost;
  return LinkEvent::Data;
}

Session::Byte Session::ExpectByte(SteadyClock::time_point deadline, const std::string& context) {
  Byte byte;
  // Any event but Data ends the session here, so callers can use the returned byte without a
  // check.
  if (LinkEvent event = NextByte(deadline, byte); event != LinkEvent::Data) FailOn(event, context);
  return byte;
}

void Session::FailOn(LinkEvent event, const std::string& context) {
  switch (event) {
    case LinkEvent::Timeout:
      throw Failure{exit_status::kTimeout,
                    "timeout after " + SecondsText(config_.timeout) + " " + context};
    case LinkEvent::Stopped:
      throw Failure{exit_status::kSignalBase + StopSignal(),
                    "stopped by " + SignalName(StopSignal()) + " " + context};
    // Stands for HungUp: callers pass on failed events only, so Ok and Data do not get here.
    default:
      throw Failure{exit_status::kHungUp, "the host hung up before the end, " + context};
  }
}

// With pacing, a byte may be acted on only once the line has delivered it.
void Session::ActAt(SteadyClock::time_point arrival, const std::string& context) {
  // Returns at once when the arrival time has already passed; a stop signal during the sleep
  // becomes a Failure.
  if (LinkEvent event = link_.SleepUntil(arrival); event != LinkEvent::Ok) FailOn(event, context);
}

SteadyClock::time_point Session::Send(std::string_view bytes, const std::string& context) {
  auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // The time limit runs from now, but the bytes are timed on the line from actFrom_, so this
  // process's own delay does not add to the simulated one. Callers must have actFrom_ up to date
  // before sending.
  LinkEvent event = link_.Write(data, SteadyClock::now() + config_.timeout, actFrom_);
  if (event != LinkEvent::Ok) FailOn(event, context);
  if (tally_.counting) tally_.summary.bytesToHost += data.size();
  // Taken after the write has returned; ReceiveFrame measures its time limit from here, and the
  // turnaround starts here too.
  return SteadyClock::now();
}

void Session::AwaitPolls() {
  for (int poll = 1; poll <= config_.polls; ++poll) {
    std::string context =
        "while waiting for poll " + std::to_string(poll) + " of " + std::to_string(config_.polls);
    // One limit for the whole poll, not for a single byte, and a new one for the next poll.
    SteadyClock::time_point deadline = SteadyClock::now() + config_.timeout;
    for (std::size_t k = 0; k < kPollMessage.size(); ++k) {
      Byte byte = ExpectByte(deadline, context);
      // There is no resynchronising: the first byte out of place fails the session, even if a
      // whole poll follows it.
      if (byte.value != kPollMessage[k]) {
        throw Failure{exit_status::kMismatch,
                      "protocol error before the first request: byte " + std::to_string(k) +
                          " of poll " + std::to_string(poll) + " is " + ByteText(byte.value) +
                          ", expected " + ByteText(kPollMessage[k]) + " (a poll is \"PROG\" C0)"};
      }
      // Only the last byte is waited for on the line; its arrival is the moment from which the
      // device may answer.
      if (k + 1 == kPollMessage.size()) {
        ActAt(byte.arrival, context);
        actFrom_ = byte.arrival;
      }
    }
    report_.Progress("poll " + std::to_string(poll) + " received");
  }
}

void Session::SendGarbage() {
  std::vector<std::uint8_t> noise = MakeGarbage(config_.garbage);
  // Ends the last noise line, so that the request that follows starts a line of its own and the
  // host can recognise it.
  noise.push_back('\r');
  Send(std::string_view(reinterpret_cast<const char*>(noise.data()), noise.size()),
       "while sending line noise");
  report_.Progress("garbage: " + std::to_string(config_.garbage) + " bytes and a CR sent");
}

void Session::FetchBlock(const BlockRequest& request) {
  std::string name = BlockName(request);
  if (!tally_.counting) {
    // Nothing of ours is still on the line here (a paced write returns once it has left), so
    // the request's first byte starts now.
    tally_.counting = true;
    // The summary's elapsed time runs from here to the arrival of the identity frame's end byte.
    tally_.start = SteadyClock::now();
    actFrom_ = tally_.start;  // the count starts with the request, not before it
  }
  ++tally_.summary.requests;
  SteadyClock::time_point sentAt = Send(RequestLine(request.size, request.number, config_.lineEnd),
                                        "while sending the request for " + name);
  // Offset and size must lie within the region, since subspan does not check them.
  auto expected = std::span(config_.region)
                      .subspan(static_cast<std::size_t>(request.offset),
                               static_cast<std::size_t>(request.size));
  Frame frame = ReceiveFrame(sentAt, name, expected);
  Verify(frame, request, name);
  // The next request starts on the line when this frame's end byte arrived, so the time spent on
  // verifying and reporting is not added to the line's.
  actFrom_ = frame.arrival;
  // Measured to readAt and not to arrival: this is the real time between the finished write and
  // the read that brought the end byte.
  report_.Turnaround(request.size, request.number,
                     std::chrono::duration_cast<std::chrono::microseconds>(frame.readAt - sentAt));
  std::string line =
      "block " + std::to_string(request.number) + " ok (" + std::to_string(request.size) + " bytes";
  if (request.tail) line += ", tail at offset " + std::to_string(request.offset);
  report_.Progress(line + ")");
}

Session::Frame Session::ReceiveFrame(SteadyClock::time_point sentAt, const std::string& name,
                                     std::span<const std::uint8_t> expected) {
  std::string context = "while waiting for the frame of " + name;
  // Covers the whole frame, and a late poll that is skipped does not extend it.
  SteadyClock::time_point deadline = sentAt + config_.timeout;
  for (;;) {
    Byte byte = ExpectByte(deadline, context);
    switch (decoder_.Push(byte.value)) {
      case SlipDecoder::Step::More:
        // Stops a host that never sends an end byte from growing the frame until the timeout. A
        // frame of exactly kMaxFrameBytes still passes.
        if (decoder_.Frame().size() > kMaxFrameBytes) {
          throw Failure{exit_status::kMismatch,
                        name + ": no end byte within " + std::to_string(kMaxFrameBytes) + " bytes"};
        }
        break;
      case SlipDecoder::Step::BadEscape:
        throw Failure{exit_status::kMismatch, "protocol error in the frame of " + name +
                                                  ": 0xDB followed by " + ByteText(byte.value) +
                                                  " at frame byte " +
                                                  std::to_string(decoder_.Frame().size())};
      case SlipDecoder::Step::FrameEnd: {
        std::span<const std::uint8_t> bytes = decoder_.Frame();
        // The host's poll timer may fire once more between our first request and its reading
        // of it; such a poll reads as the frame "PROG" and is not the answer.
        bool isAnswer = std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end());
        // The isAnswer test matters for a block whose own contents are "PROG": that frame is
        // accepted, not dropped as a poll.
        if (!frameSeen_ && IsPollFrame(bytes) && !isAnswer) {
          report_.Progress("late poll ignored");
          // Goes on with the outer loop, so the next byte is taken with the same deadline.
          continue;
        }
        frameSeen_ = true;
        // Not waited for here: the next request waits for it on the line (one sleep a block).
        return {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), byte.readAt, byte.arrival};
      }
    }
  }
}

void Session::Verify(const Frame& frame, const BlockRequest& request, const std::string& name) {
  auto expected = std::span(config_.region)
                      .subspan(static_cast<std::size_t>(request.offset),
                               static_cast<std::size_t>(request.size));
  // The shared length is compared first, so a wrong byte is reported by its position even when the
  // length is wrong too: with 10 bytes received, 12 expected and byte 3 different, the message
  // names byte 3.
  std::size_t common = std::min(frame.bytes.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (frame.bytes[i] == expected[i]) continue;
    // Gives the position in the block and in the region: byte 5 of a block at offset 1024 is
    // region offset 1029.
    throw Failure{exit_status::kMismatch,
                  name + ": byte " + std::to_string(i) + " (region offset " +
                      std::to_string(request.offset + static_cast<std::int64_t>(i)) + ") is " +
                      ByteText(frame.bytes[i]) + ", expected " + ByteText(expected[i])};
  }
  // Reached only when all shared bytes match, so the frame is cut short or runs on too long.
  if (frame.bytes.size() != expected.size()) {
    throw Failure{exit_status::kMismatch,
                  name + ": the frame has " + std::to_string(frame.bytes.size()) +
                      " bytes, expected " + std::to_string(expected.size())};
  }
}

void Session::CheckIdentity() {
  const auto size = static_cast<std::int32_t>(kIdentityRecordSize);
  // Block and size are spelled out here, so this text must be changed together with kIdentityBlock
  // and kIdentityRecordSize.
  std::string name = "the identity record (block 999, size 0x084)";
  ++tally_.summary.requests;
  SteadyClock::time_point sentAt = Send(RequestLine(size, kIdentityBlock, config_.lineEnd),
                                        "while sending the request for " + name);
  // Nothing is expected byte for byte, as the record's contents are judged by CheckIdentityRecord
  // below.
  Frame frame = ReceiveFrame(sentAt, name, {});
  // Unlike after a block, no further request follows that would wait for the end byte, so the wait
  // is done here.
  ActAt(frame.arrival, "while the identity record arrives");
  actFrom_ = frame.arrival;
  tally_.counting = false;
  tally_.summary.elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(frame.arrival - tally_.start);
  // The clock is read after the record has arrived, so the check gets the time at that point.
  RecordVerdict verdict = CheckIdentityRecord(frame.bytes, config_.deviceName, clock_());
  // Thrown before the turnaround and summary are reported, so a rejected record yields neither.
  if (!verdict.ok) throw Failure{exit_status::kMismatch, name + ": " + verdict.problem};
  report_.Turnaround(size, kIdentityBlock,
                     std::chrono::duration_cast<std::chrono::microseconds>(frame.readAt - sentAt));
  report_.Summary(tally_.summary);
  std::string shownName = config_.deviceName.empty() ? "\"\"" : DecodeCp1251(config_.deviceName);
  identity_ = shownName + " " + FormatDateTime(verdict.stamp);
  report_.Progress("identity: " + identity_);
}

// Test mode (answering ask bytes) or the quiet wait after an error line. Either ends when the
// linger time is over, the host hangs up or a stop signal arrives; none of these is a failure,
// since everything asked of the session has been done by then.
std::size_t Session::Linger(bool testMode) {
  // Without a linger time the wait has no end of its own and lasts until a hang-up or a stop
  // signal.
  SteadyClock::time_point deadline =
      config_.linger ? SteadyClock::now() + *config_.linger : SteadyClock::time_point::max();
  std::string where = testMode ? "in test mode" : "after the error line";
  std::size_t asks = 0;
  std::string ignored;
  std::size_t ignoredCount = 0;
  // Gathers ignored bytes into one progress line, written before the next ask is handled or the
  // wait ends, so the report keeps the order of events. Of 20 bytes it gives the count 20, the
  // first 16 in hex and " ...".
  auto flushIgnored = [&] {
    if (ignoredCount == 0) return;
    report_.Progress("ignored " + std::to_string(ignoredCount) + " bytes " + where + ":" + ignored +
                     (ignoredCount > 16 ? " ..." : ""));
    ignored.clear();
    ignoredCount = 0;
  };
  for (;;) {
    Byte byte;
    LinkEvent event = NextByte(deadline, byte);
    if (event != LinkEvent::Data) {
      flushIgnored();
      if (event == LinkEvent::HungUp) report_.Progress("the host hung up " + where);
      if (event == LinkEvent::Stopped) report_.Progress("stopped by " + SignalName(StopSignal()));
      return asks;
    }
    // After an error line an ask byte is ignored like any other, so nothing more is sent.
    if (!testMode || byte.value != kAskByte) {
      if (++ignoredCount <= 16) {
        ignored += ' ';
        ignored += ByteText(byte.value).substr(2);
      }
      continue;
    }
    flushIgnored();
    // An ask is answered no sooner than the line would have delivered it; being stopped here ends
    // the wait quietly.
    if (link_.SleepUntil(byte.arrival) != LinkEvent::Ok) return asks;
    // Raised before use, so the first answer carries 1.
    std::string answer = TagLine(static_cast<std::uint32_t>(++asks), config_.lineEnd);
    auto data = std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size());
    // Goes to the link directly because Send would throw on a hang-up or stop, which is a normal
    // end here.
    if (link_.Write(data, SteadyClock::now() + config_.timeout) != LinkEvent::Ok) return asks;
    report_.Progress("ask " + std::to_string(asks) + " answered: " + Printable(answer));
  }
}

SessionResult Session::DeliverFault(const BlockRequest& request, std::size_t verified) {
  std::string after = "after block " + std::to_string(request.number) + " as asked (" +
                      std::to_string(verified) + " blocks verified)";
  if (config_.fault.kind == Fault::Kind::HangUp) {
    // ReceiveFrame returns without waiting for the line, so the end byte of the last frame may
    // still be on its way; closing before then would hang up too early.
    ActAt(actFrom_, "before hanging up");
    link_.Close();
    report_.Progress("hung up");
    return {exit_status::kOk, "OK: hung up " + after};
  }
  // Sent exactly as configured, with no line end added; Printable trims one for display only.
  Send(config_.fault.line, "while sending the error line");
  std::string shown = Printable(config_.fault.line);
  report_.Progress("error line sent: " + shown);
  // Keeps the port open after the error line, since returning straight away could let the
  // pseudo-terminal go before the host has read it.
  Linger(false);
  // A fault delivered as configured is a success, hence the same status as a full run.
  return {exit_status::kOk, "OK: error line \"" + shown + "\" delivered " + after};
}

}  // namespace

SessionResult RunDeviceSession(DeviceLink& link, const SessionConfig& config, SessionReport& report,
                               LocalClock clock) {
  return Session(link, config, report, std::move(clock)).Run();
}

}  // namespace vexor::sim
