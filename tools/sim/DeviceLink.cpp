#include "DeviceLink.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "StopSignals.h"

namespace vexor::sim {
namespace {

// How often to look again while no host has the slave open: the master reports a hang-up at
// once and without end until then, so it cannot simply be waited on.
constexpr auto kNoHostRetry = std::chrono::milliseconds(10);
// A paced write goes out in pieces this big, so a long write flows as on a real line instead of
// arriving all at once at its end.
constexpr std::size_t kPacedPiece = 64;

timespec Remaining(DeviceLink::SteadyClock::time_point deadline) {
  auto left = std::max(deadline - DeviceLink::SteadyClock::now(),
                       DeviceLink::SteadyClock::duration::zero());
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())};
}

DeviceLink::Input Only(LinkEvent event) {
  DeviceLink::Input input;
  input.event = event;
  return input;
}

}  // namespace

DeviceLink::DeviceLink(UniqueFd master, LinePacer pacer, const sigset_t* waitMask,
                       AdapterHold adapter)
    : master_(std::move(master)), pacer_(pacer), adapter_(adapter), waitMask_(waitMask) {}

LinkEvent DeviceLink::WaitFor(short events, SteadyClock::time_point deadline, short& revents) {
  for (;;) {
    if (StopSignal() != 0) return LinkEvent::Stopped;
    pollfd entry{master_.get(), events, 0};
    timespec left = Remaining(deadline);
    int ready = ::ppoll(&entry, 1, &left, waitMask_);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return LinkEvent::HungUp;
    if (ready == 0) return LinkEvent::Timeout;
    revents = entry.revents;
    return LinkEvent::Ok;
  }
}

void DeviceLink::SpinBeforeDeadlines(std::chrono::microseconds limit) {
  lateness_.emplace(limit);
}

LinkEvent DeviceLink::SleepUntil(SteadyClock::time_point until) {
  const SteadyClock::time_point wakeAt =
      until - (lateness_ ? lateness_->Margin() : SteadyClock::duration::zero());
  for (;;) {
    if (StopSignal() != 0) return LinkEvent::Stopped;
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= until) return LinkEvent::Ok;
    if (now >= wakeAt) continue;  // spinning out the margin; signals wait until the next sleep
    timespec left = Remaining(wakeAt);
    if (::ppoll(nullptr, 0, &left, waitMask_) == 0 && lateness_) {
      lateness_->Note(SteadyClock::now() - wakeAt);
    }
  }
}

DeviceLink::Input DeviceLink::Read(SteadyClock::time_point deadline) {
  if (!master_.valid()) return Only(LinkEvent::HungUp);
  for (;;) {
    short revents = 0;
    if (LinkEvent event = WaitFor(POLLIN, deadline, revents); event != LinkEvent::Ok) {
      return Only(event);
    }
    bool hangUp = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    // The bytes the host wrote before closing still come first; EIO follows them. A hang-up is
    // read through too: the kernel passes the host's bytes to the master on a worker thread, and
    // a poll that looked for them just before they were passed can see the close after them
    // (a hang-up without POLLIN) while read() waits for them.
    if (revents & (POLLIN | POLLHUP)) {
      ssize_t n = ::read(master_.get(), buffer_.data(), buffer_.size());
      if (n > 0) {
        hostSeen_ = true;
        Input input = Only(LinkEvent::Data);
        input.bytes = std::span(buffer_.data(), static_cast<std::size_t>(n));
        input.readAt = SteadyClock::now();
        input.start = pacer_.Receive(input.readAt, input.bytes.size());
        return input;
      }
      if (n < 0 && (errno == EINTR || (errno == EAGAIN && !hangUp))) continue;
      hangUp = true;  // EIO or end of file: no slave open
    }
    if (!hangUp) continue;
    if (hostSeen_) return Only(LinkEvent::HungUp);
    if (LinkEvent event = SleepUntil(std::min(SteadyClock::now() + kNoHostRetry, deadline));
        event != LinkEvent::Ok) {
      return Only(event);
    }
    if (SteadyClock::now() >= deadline) return Only(LinkEvent::Timeout);
  }
}

LinkEvent DeviceLink::Write(std::span<const std::uint8_t> bytes, SteadyClock::time_point deadline,
                            std::optional<SteadyClock::time_point> readyAt) {
  const SteadyClock::time_point ready = readyAt.value_or(SteadyClock::now());
  if (adapter_.holds()) return WriteThroughAdapter(bytes, deadline, ready);
  if (!pacer_.paced()) return WriteAll(bytes, deadline);
  for (std::size_t at = 0; at < bytes.size(); at += kPacedPiece) {
    auto piece = bytes.subspan(at, std::min(kPacedPiece, bytes.size() - at));
    // The pieces after the first queue behind it on the line.
    if (LinkEvent event = SleepUntil(pacer_.Transmit(ready, piece.size()));
        event != LinkEvent::Ok) {
      return event;
    }
    if (LinkEvent event = WriteAll(piece, deadline); event != LinkEvent::Ok) return event;
  }
  return LinkEvent::Ok;
}

LinkEvent DeviceLink::WriteThroughAdapter(std::span<const std::uint8_t> bytes,
                                          SteadyClock::time_point deadline,
                                          SteadyClock::time_point ready) {
  // Each byte reaches the adapter once the line has carried it; the adapter sends them on in
  // its own packets.
  const SteadyClock::time_point lineDone = pacer_.Transmit(ready, bytes.size());
  const SteadyClock::time_point lineStart = lineDone - pacer_.TransmitTime(bytes.size());
  std::vector<SteadyClock::time_point> arrivals(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) arrivals[i] = pacer_.ArrivalOf(lineStart, i);
  for (const AdapterHold::Packet& packet : adapter_.Packets(arrivals)) {
    if (LinkEvent event = SleepUntil(packet.leaves); event != LinkEvent::Ok) return event;
    if (LinkEvent event = WriteAll(bytes.subspan(packet.first, packet.count), deadline);
        event != LinkEvent::Ok) {
      return event;
    }
  }
  return LinkEvent::Ok;
}

LinkEvent DeviceLink::WriteAll(std::span<const std::uint8_t> bytes,
                               SteadyClock::time_point deadline) {
  if (!master_.valid()) return LinkEvent::HungUp;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return LinkEvent::HungUp;
    short revents = 0;
    if (LinkEvent event = WaitFor(POLLOUT, deadline, revents); event != LinkEvent::Ok) {
      return event;
    }
    if ((revents & POLLOUT) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return LinkEvent::HungUp;
    }
  }
  return LinkEvent::Ok;
}

}  // namespace vexor::sim
