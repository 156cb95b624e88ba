/*
 * Serves one image over an already opened port and times each frame on its way. The receiver's
 * thread queues a stamp per completed line; the loop's thread takes that stamp when it starts on
 * the line, the link notes when the write begins, and OnHandled joins the four times into one
 * entry. The outcome and the finished flag are shared with the waiting caller under the host's
 * mutex. The first ending, identity frame or problem, fixes the outcome.
 */
#include "BenchHost.h"

#include <time.h>

#include <deque>
#include <mutex>
#include <stdexcept>

#include "BaselineReceiver.h"
#include "PortLink.h"
#include "QuietDisplay.h"
#include "Receiver.h"
#include "SerialPort.h"
#include "ThreadLoop.h"
#include "UpdateSession.h"

namespace vexor::bench {
namespace {

// The port as the session's link, with either receiver, noting when each line was completed and
// when the last message's write began.
class TimedLink : public PortLink {
 public:
  TimedLink(ReceiverKind kind, std::unique_ptr<serial::SerialPort> port)
      : kind_(kind), port_(std::move(port)) {}
  ~TimedLink() override { StopReceiving(); }

  void Write(std::span<const std::uint8_t> bytes) override {
    // Overwritten by each write, so OnHandled sees the latest one.
    writeAt = SteadyClock::now();
    port_->Write(bytes);
  }

  void StartReceiving(LineCallback onLine, LossCallback onLoss) override {
    auto timed = [this, onLine = std::move(onLine)](std::string line) {
      {
        // The stamp is queued before the line is passed on, so it is there when the line gets
        // handled.
        std::lock_guard lock(mutex_);
        lineTimes_.push_back(SteadyClock::now());
      }
      onLine(std::move(line));
    };
    if (kind_ == ReceiverKind::Current) {
      current_ = std::make_unique<serial::TMyThread>(*port_, timed, std::move(onLoss));
    } else {
      // This receiver cannot report a loss, so onLoss goes unused.
      baseline_ = std::make_unique<BaselineReceiver>(*port_, timed);
    }
  }

  void StopReceiving() override {
    if (current_) current_->Stop();
    if (baseline_) baseline_->Stop();
  }

  void CancelWrites() override { port_->CancelWrites(); }

  // When the receiver completed the oldest line not yet taken.
  SteadyClock::time_point TakeLineTime() {
    std::lock_guard lock(mutex_);
    if (lineTimes_.empty()) return SteadyClock::now();
    const SteadyClock::time_point at = lineTimes_.front();
    lineTimes_.pop_front();
    return at;
  }

  SteadyClock::time_point writeAt{};  // the session's thread only

 private:
  ReceiverKind kind_;
  std::unique_ptr<serial::SerialPort> port_;
  std::mutex mutex_;
  std::deque<SteadyClock::time_point> lineTimes_;
  std::unique_ptr<serial::TMyThread> current_;
  std::unique_ptr<BaselineReceiver> baseline_;
};

// Shows nothing; passes the end of the program to the host.
class EndingDisplay : public QuietDisplay {
 public:
  explicit EndingDisplay(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
  void EndProgram(EndReason) override { onEnd_(); }

 private:
  std::function<void()> onEnd_;
};

}  // namespace

std::string_view NameOf(ReceiverKind kind) {
  return kind == ReceiverKind::Current ? "current" : "baseline";
}

std::chrono::nanoseconds ProcessCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The loop is the window's event loop; the session lives and ends on it.
struct BenchHost::Parts {
  ThreadLoop loop;
  EndingDisplay display;
  TimedLink* link = nullptr;  // owned by the session
  std::optional<UpdateSession> session;
  SteadyClock::time_point handledAt{};
  SteadyClock::time_point lineAt{};

  explicit Parts(BenchHost& host)
      : display([&host] { host.Finish("the handler ended the program"); }) {}

  ~Parts() {
    // The session is destroyed on the loop's thread, where it was made, so the loop has to be
    // still running here.
    loop.RunAndWait([this] { session.reset(); });
    loop.Stop();
  }
};

BenchHost::BenchHost(ReceiverKind kind, const std::string& portPath, const std::string& imagePath) {
  // Taken before the port is opened, so that opening it counts towards the run's CPU time.
  cpuAtStart_ = ProcessCpuTime();
  serial::PortError error;
  std::unique_ptr<serial::SerialPort> port = serial::SerialPort::Open(portPath, &error);
  if (!port) throw std::runtime_error(error.message);
  parts_ = std::make_unique<Parts>(*this);
  // std::function needs a copyable callable, and a lambda holding a unique_ptr is not one; the
  // shared_ptr makes openPort copyable. It can give the link away once, after which the pointer
  // inside is null.
  auto link = std::make_shared<std::unique_ptr<PortLink>>(
      std::make_unique<TimedLink>(kind, std::move(port)));
  // Noted now, since the session moves the unique_ptr out; the object itself stays where it is.
  parts_->link = static_cast<TimedLink*>(link->get());

  SessionSettings settings;
  settings.imageFileName = imagePath;
  settings.pollInterval = kPollInterval;
  settings.pollAtOnce = true;
  // The port is open already: the session takes it as its choice.
  settings.openPort = [link](const std::string&, serial::PortError*) { return std::move(*link); };
  SessionEvents events;
  events.onDeviceLine = [this](const std::string&) {
    parts_->handledAt = SteadyClock::now();
    // One stamp is taken for every line, even one that sends no frame, or later lines would be
    // paired with older stamps.
    parts_->lineAt = parts_->link->TakeLineTime();
  };
  events.onLineHandled = [this](const std::string&, const LineResult& result) {
    OnHandled(result);
  };
  // A loss seen while the last frame is still being handled comes after it, as in the window.
  events.onPortLost = [this](const serial::PortError& lost) {
    Finish("port lost: " + lost.message);
  };
  parts_->loop.RunAndWait([&] {
    parts_->session.emplace(parts_->display, parts_->loop, std::move(settings), std::move(events));
    serial::PortError ignored;
    parts_->session->ChoosePort(portPath, portPath, &ignored);
  });
}

// Defined here because Parts is incomplete in the header.
BenchHost::~BenchHost() = default;

void BenchHost::OnHandled(const LineResult& result) {
  // Read before the lock, so that waiting for the mutex does not lengthen the frame.
  const SteadyClock::time_point sentAt = SteadyClock::now();
  if (result.outcome != LineOutcome::BlockSent && result.outcome != LineOutcome::IdentitySent) {
    return;
  }
  std::lock_guard lock(mutex_);
  if (finished_) return;
  outcome_.frames.push_back({parts_->lineAt, parts_->handledAt, parts_->link->writeAt, sentAt});
  outcome_.bytesServed += static_cast<std::uint64_t>(result.size);
  // The identity frame ends the run: after four blocks, frames holds five entries.
  if (result.outcome == LineOutcome::IdentitySent) {
    outcome_.cpu = ProcessCpuTime() - cpuAtStart_;
    outcome_.identitySent = true;
    finished_ = true;
    done_.notify_all();
  }
}

void BenchHost::Finish(std::string problem) {
  std::lock_guard lock(mutex_);
  // The first ending stands: a port lost after the identity frame does not turn a finished run
  // into a failed one.
  if (finished_) return;
  outcome_.problem = std::move(problem);
  finished_ = true;
  done_.notify_all();
}

bool BenchHost::WaitDone(SteadyClock::time_point until) {
  std::unique_lock lock(mutex_);
  return done_.wait_until(lock, until, [this] { return finished_; });
}

HostOutcome BenchHost::Outcome() {
  std::lock_guard lock(mutex_);
  return outcome_;
}

}  // namespace vexor::bench
