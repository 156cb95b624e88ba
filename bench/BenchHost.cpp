#include "BenchHost.h"

#include <time.h>

#include <stdexcept>

#include "BaselineReceiver.h"
#include "EventLoop.h"
#include "LineHandler.h"
#include "Messages.h"
#include "QuietDisplay.h"
#include "Receiver.h"
#include "SerialPort.h"

namespace vexor::bench {
namespace {

// Shows nothing; passes the timer's stop to the event loop, as the window's timer would stop,
// and the end of the program to the host.
class NullDisplay : public QuietDisplay {
 public:
  NullDisplay(EventLoop& loop, std::function<void()> onEnd)
      : loop_(loop), onEnd_(std::move(onEnd)) {}

  void DisableTimer() override { loop_.StopTimer(); }
  void EndProgram(EndReason) override { onEnd_(); }

 private:
  EventLoop& loop_;
  std::function<void()> onEnd_;
};

// The port as the handler's byte sink, noting when the last message's write began.
class TimedSink : public ByteSink {
 public:
  explicit TimedSink(ByteSink& port) : port_(port) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    writeAt = SteadyClock::now();
    port_.Write(bytes);
  }
  SteadyClock::time_point writeAt{};

 private:
  ByteSink& port_;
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

// Declared in the order they must start. They stop in reverse: the receiver before the loop it
// posts to, the loop before the handler and port its tasks use.
struct BenchHost::Parts {
  std::unique_ptr<serial::SerialPort> port;
  EventLoop loop;
  NullDisplay display;
  TimedSink sink;
  LineHandler handler;
  std::unique_ptr<serial::TMyThread> current;
  std::unique_ptr<BaselineReceiver> baseline;

  Parts(BenchHost& host, std::unique_ptr<serial::SerialPort> openPort, const std::string& image)
      : port(std::move(openPort)),
        display(loop, [&host] { host.Finish("the handler ended the program"); }),
        sink(*port),
        handler(display, sink, image) {}

  ~Parts() {
    current.reset();
    baseline.reset();
    loop.Stop();
  }
};

BenchHost::BenchHost(ReceiverKind kind, const std::string& portPath, const std::string& imagePath) {
  cpuAtStart_ = ProcessCpuTime();
  serial::PortError error;
  std::unique_ptr<serial::SerialPort> port = serial::SerialPort::Open(portPath, &error);
  if (!port) throw std::runtime_error(error.message);
  parts_ = std::make_unique<Parts>(*this, std::move(port), imagePath);

  // The window's WM_DEVICE_LINE: the line travels to the loop, which handles it.
  auto post = [this](std::string line) {
    SteadyClock::time_point lineAt = SteadyClock::now();
    parts_->loop.Post([this, line = std::move(line), lineAt] { OnLine(line, lineAt); });
  };
  if (kind == ReceiverKind::Current) {
    parts_->current = std::make_unique<serial::TMyThread>(
        *parts_->port, post,
        // The news goes to the loop, as a window posts it to its own thread: a loss seen
        // while the last frame is still being handled comes after it.
        [this](const serial::PortError& lost) {
          parts_->loop.Post([this, why = lost.message] { Finish("port lost: " + why); });
        });
  } else {
    parts_->baseline = std::make_unique<BaselineReceiver>(*parts_->port, post);
  }

  serial::SerialPort& sink = *parts_->port;
  parts_->loop.Post([&sink] { SendPoll(sink); });
  parts_->loop.StartTimer(kPollInterval, [&sink] { SendPoll(sink); });
}

BenchHost::~BenchHost() = default;

void BenchHost::OnLine(const std::string& line, SteadyClock::time_point lineAt) {
  const SteadyClock::time_point handledAt = SteadyClock::now();
  const LineResult result = parts_->handler.Obrab(line);
  const SteadyClock::time_point sentAt = SteadyClock::now();
  if (result.outcome != LineOutcome::BlockSent && result.outcome != LineOutcome::IdentitySent) {
    return;
  }
  std::lock_guard lock(mutex_);
  if (finished_) return;
  outcome_.frames.push_back({lineAt, handledAt, parts_->sink.writeAt, sentAt});
  outcome_.bytesServed += static_cast<std::uint64_t>(result.size);
  if (result.outcome == LineOutcome::IdentitySent) {
    outcome_.cpu = ProcessCpuTime() - cpuAtStart_;
    outcome_.identitySent = true;
    finished_ = true;
    done_.notify_all();
  }
}

void BenchHost::Finish(std::string problem) {
  std::lock_guard lock(mutex_);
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
