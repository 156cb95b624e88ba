#include "SimHost.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "ChildProcess.h"
#include "Messages.h"
#include "PortLink.h"
#include "QuietDisplay.h"
#include "Receiver.h"
#include "ThreadLoop.h"
#include "UniqueFd.h"
#include "UpdateSession.h"

namespace vexor::sim::e2e {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Against hangs only; a run takes well under a second unless it waits for a timeout.
constexpr auto kRunLimit = 60s;

// What is left of the run's time limit.
std::chrono::milliseconds Left(SteadyClock::time_point deadline) {
  return std::max(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()),
      std::chrono::milliseconds::zero());
}

bool IsSpecial(std::uint8_t byte) {
  return byte == kSlipEnd || byte == kSlipEsc || byte == kSlipEscEnd || byte == kSlipEscEsc;
}

// The host's port: the simulator's terminal opened plainly (no lock, no exclusive mode), a reader
// thread that keeps every byte and cuts lines with the receiver's own assembler, and writes that
// count polls and frames and spoil one of them if asked.
class PlainPtyLink : public PortLink {
 public:
  PlainPtyLink(UniqueFd fd, const HostPlan& plan, HostRecord& record, std::mutex& recordMutex,
               std::function<void(std::size_t lineCount)> onLineRecorded)
      : fd_(std::move(fd)),
        plan_(plan),
        record_(record),
        recordMutex_(recordMutex),
        onLineRecorded_(std::move(onLineRecorded)) {}
  ~PlainPtyLink() override { StopReceiving(); }  // then the port closes: the device sees a hang-up

  void Write(std::span<const std::uint8_t> bytes) override {
    std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
    const bool poll =
        std::equal(bytes.begin(), bytes.end(), kPollMessage.begin(), kPollMessage.end());
    if (poll && !plan_.sendPolls) return;
    if (poll && plan_.badPoll && polls_++ == 0) message[2] = 'A';
    if (!poll && frames++ == plan_.spoilFrame) Spoil(message);
    Send(message);
  }

  void StartReceiving(LineCallback onLine, LossCallback onLoss) override {
    reader_ = std::jthread([this, onLine = std::move(onLine), onLoss = std::move(onLoss)](
                               std::stop_token stop) { Read(stop, onLine, onLoss); });
  }

  void StopReceiving() override {
    if (!reader_.joinable()) return;
    reader_.request_stop();
    reader_.join();
  }

  void CancelWrites() override {}

  int frames = 0;  // the session's thread only

 private:
  void Read(std::stop_token stop, const LineCallback& onLine, const LossCallback& onLoss) {
    serial::LineAssembler assembler;
    while (!stop.stop_requested()) {
      pollfd entry{fd_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        {
          std::lock_guard lock(recordMutex_);
          record_.sawHangUp = true;
        }
        onLoss({n == 0 ? 0 : errno, "hung up"});
        return;
      }
      const auto bytes = std::span(buffer, static_cast<std::size_t>(n));
      assembler.Feed(bytes, [&](std::string line) {
        std::size_t count = 0;
        {
          std::lock_guard lock(recordMutex_);
          record_.lines.push_back(line);
          count = record_.lines.size();
        }
        if (plan_.serve) onLine(std::move(line));
        onLineRecorded_(count);
      });
      std::lock_guard lock(recordMutex_);
      record_.received.append(bytes.begin(), bytes.end());
    }
  }

  void Send(const std::vector<std::uint8_t>& message) {
    std::size_t done = 0;
    while (done < message.size()) {
      const ssize_t n = ::write(fd_.get(), message.data() + done, message.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd entry{fd_.get(), POLLOUT, 0};
        ::poll(&entry, 1, 100);
      } else if (n < 0 && errno != EINTR) {
        return;  // the simulator has gone; the run's outcome tells the rest
      }
    }
  }

  void Spoil(std::vector<std::uint8_t>& frame) {
    switch (plan_.spoil) {
      case HostPlan::Spoil::None:
        break;
      case HostPlan::Spoil::FlipByte:
        FlipByte(frame);
        break;
      case HostPlan::Spoil::BadEscape:
        frame[0] = kSlipEsc;
        frame[1] = 'A';
        break;
      case HostPlan::Spoil::DropLastByte: {
        // The last data byte stands before the end byte, as a pair when it was stuffed (the
        // second byte of a pair is never DB, so a DB there always starts the last pair).
        auto last = frame.end() - 2;
        if (frame.size() >= 3 && *(last - 1) == kSlipEsc) --last;
        frame.erase(last, frame.end() - 1);
        break;
      }
      case HostPlan::Spoil::PollBefore:
        Send({kPollMessage.begin(), kPollMessage.end()});
        break;
    }
  }

  // Flips the lowest bit of a data byte from the sixth on, choosing one whose stuffing is
  // unaffected, and remembers which data byte that was.
  void FlipByte(std::vector<std::uint8_t>& frame) {
    int dataIndex = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i, ++dataIndex) {
      if (frame[i] == kSlipEsc) {
        ++i;
        continue;
      }
      if (dataIndex >= 5 && !IsSpecial(frame[i]) && !IsSpecial(frame[i] ^ 1)) {
        frame[i] ^= 1;
        std::lock_guard lock(recordMutex_);
        record_.corruptedIndex = dataIndex;
        return;
      }
    }
    ADD_FAILURE() << "no byte to corrupt in a frame of " << frame.size() << " bytes";
  }

  UniqueFd fd_;
  const HostPlan& plan_;
  HostRecord& record_;
  std::mutex& recordMutex_;
  std::function<void(std::size_t)> onLineRecorded_;
  int polls_ = 0;
  std::jthread reader_;  // last: stopped before the port closes
};

UniqueFd OpenPlainly(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
    return fd;
  }
  termios settings{};
  if (::tcgetattr(fd.get(), &settings) == 0) {
    ::cfmakeraw(&settings);
    ::tcsetattr(fd.get(), TCSANOW, &settings);
  }
  return fd;
}

// The host's side of one run: the update session on a loop of its own, until the simulator's
// output ends.
class Host {
 public:
  Host(vexor::testing::ChildProcess& sim, const HostPlan& plan, HostRecord& record)
      : sim_(sim), plan_(plan), record_(record) {}

  void Run(const std::string& portPath, SteadyClock::time_point deadline) {
    if (plan_.openPort) loop_.RunAndWait([&] { Start(portPath); });
    sim_.WaitForOutputEnd(Left(deadline));
    loop_.RunAndWait([&] { session_.reset(); });
    loop_.Stop();
  }

 private:
  // The session's display: shows nothing, notes that the handler ended the program.
  class HostDisplay : public QuietDisplay {
   public:
    void EndProgram(EndReason) override { ended = true; }
    bool ended = false;
  };

  void Start(const std::string& portPath) {
    SessionSettings settings;
    settings.imageFileName = plan_.imagePath;
    settings.pollInterval = plan_.pollInterval;
    settings.pollAtOnce = true;
    settings.openPort = [this](const std::string& path, serial::PortError*) {
      auto link = std::make_unique<PlainPtyLink>(OpenPlainly(path), plan_, record_, recordMutex_,
                                                 [this](std::size_t count) {
                                                   if (!plan_.serve) SignalAfter(count);
                                                 });
      link_ = link.get();
      return std::unique_ptr<PortLink>(std::move(link));
    };
    SessionEvents events;
    events.onLineHandled = [this](const std::string& line, const LineResult& result) {
      Served(line, result);
    };
    session_.emplace(display_, loop_, std::move(settings), std::move(events));
    serial::PortError ignored;
    session_->ChoosePort(portPath, portPath, &ignored);
  }

  void Served(const std::string& line, const LineResult& result) {
    {
      std::lock_guard lock(recordMutex_);
      record_.results.push_back(result);
    }
    SignalAfter(++handled_);
    if (display_.ended) {
      record_.hostEnded = true;
      session_->ClosePort();  // the program ends: its port closes
      return;
    }
    if (plan_.hangUpAfterFrames >= 0 && link_->frames >= plan_.hangUpAfterFrames) {
      session_->ClosePort();
      return;
    }
    if (plan_.asks == 0) return;
    if (result.outcome == LineOutcome::IdentitySent || line.starts_with("TAG")) {
      if (asksSent_ == plan_.asks) {
        session_->ClosePort();
      } else {
        ++asksSent_;
        session_->Ask();
      }
    }
  }

  // The signal goes once the host has taken its line number signalAfterLine (from 0).
  void SignalAfter(std::size_t lines) {
    if (plan_.signal != 0 && lines == static_cast<std::size_t>(plan_.signalAfterLine) + 1) {
      sim_.Signal(plan_.signal);
    }
  }

  vexor::testing::ChildProcess& sim_;
  const HostPlan& plan_;
  HostRecord& record_;
  std::mutex recordMutex_;
  HostDisplay display_;
  PlainPtyLink* link_ = nullptr;  // owned by the session
  std::size_t handled_ = 0;
  int asksSent_ = 0;
  ThreadLoop loop_;
  std::optional<UpdateSession> session_;  // made, used and ended on the loop
};

}  // namespace

std::string HostRecord::FirstLine() const {
  return output.substr(0, output.find('\n'));
}

std::string HostRecord::FinalLine() const {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

std::size_t HostRecord::Count(LineOutcome outcome) const {
  return static_cast<std::size_t>(std::count_if(
      results.begin(), results.end(), [&](const LineResult& r) { return r.outcome == outcome; }));
}

HostRecord RunHost(const std::vector<std::string>& args, const HostPlan& plan) {
  HostRecord record;
  SteadyClock::time_point deadline = SteadyClock::now() + kRunLimit;
  std::vector<std::string> argv{VEXOR_SIM_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  vexor::testing::ChildProcess sim(argv);
  if (sim.Pid() <= 0) return record;
  const std::string first = sim.FirstLine(Left(deadline));
  if (first.starts_with("/")) {
    Host(sim, plan, record).Run(plan.portPath.empty() ? first : plan.portPath, deadline);
  }
  record.exitStatus = sim.Wait(Left(deadline));
  record.output = sim.Out();
  record.errors = sim.Err();
  return record;
}

}  // namespace vexor::sim::e2e
