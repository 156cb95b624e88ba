// UpdateSession with a played port and a loop the test turns by hand: the choice of a port, the
// polls and the pie, each line's road to Obrab and back, a lost port, the end of the port.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Messages.h"
#include "Recorders.h"
#include "TestFiles.h"
#include "UpdateSession.h"

namespace vexor {
namespace {

using testing::Bytes;
using testing::RecordingDisplay;
using testing::TempDir;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

// The owner's thread, turned by the test: posted tasks wait until RunPosted, ticks come on
// Tick.
class ManualLoop : public SessionLoop {
 public:
  // Only queues the task, so a test can look at the state between a callback and its effect on the
  // owner's thread.
  void Post(Task task) override { posted.push_back(std::move(task)); }
  // Keeps the address of the flag, not its value, so a test sees changes made after the line was
  // posted. The queue here has no limit, so the post itself never waits.
  void PostLine(Task deliver, const std::atomic<bool>& receiving) override {
    lineWaitsOn = &receiving;
    Post(std::move(deliver));
  }
  // No time passes by itself: the interval is only recorded, and a second start replaces the
  // former tick.
  void StartTimer(std::chrono::milliseconds every, Task tick) override {
    interval = every;
    tick_ = std::move(tick);
    ++starts;
  }
  void StopTimer() override { tick_ = nullptr; }

  bool TimerOn() const { return tick_ != nullptr; }
  // Runs a copy of the tick, because the tick may call StopTimer, which clears tick_ and would
  // destroy the function while it is still running.
  void Tick() {
    ASSERT_TRUE(tick_) << "no timer is running";
    Task tick = tick_;
    tick();
  }
  // Takes each task off the queue before running it, so a nested call made from inside a task goes
  // on with the next one instead of running the same one again. Tasks posted meanwhile run in the
  // same call.
  void RunPosted() {
    while (!posted.empty()) {
      Task task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }

  std::deque<Task> posted;
  // What the last line's post would wait on, were the queue full.
  const std::atomic<bool>* lineWaitsOn = nullptr;
  std::chrono::milliseconds interval{0};
  int starts = 0;

 private:
  Task tick_;
};

// The port as the test plays it: what the session writes, and the receiver's lines and loss
// handed over when the test says so. Its record outlives it, so a closed port can be checked.
struct LinkRecord {
  // One entry for each Write call, so tests check how the bytes were split into writes as well as
  // the bytes.
  std::vector<Bytes> writes;
  bool receiving = false;
  int stops = 0;
  bool cancelled = false;
  bool closed = false;
  // Both callbacks stay here after StopReceiving, and a test calls them directly in the receiver's
  // place.
  PortLink::LineCallback onLine;
  PortLink::LossCallback onLoss;
};

class PlayedLink : public PortLink {
 public:
  explicit PlayedLink(std::shared_ptr<LinkRecord> record) : record_(std::move(record)) {}
  ~PlayedLink() override { record_->closed = true; }
  void Write(std::span<const std::uint8_t> bytes) override {
    // Copies the bytes, since the span is only a view of the caller's buffer.
    record_->writes.emplace_back(bytes.begin(), bytes.end());
  }
  void StartReceiving(LineCallback onLine, LossCallback onLoss) override {
    record_->receiving = true;
    record_->onLine = std::move(onLine);
    record_->onLoss = std::move(onLoss);
  }
  void StopReceiving() override {
    record_->receiving = false;
    ++record_->stops;
  }
  void CancelWrites() override { record_->cancelled = true; }

 private:
  std::shared_ptr<LinkRecord> record_;
};

const Bytes kPoll(kPollMessage.begin(), kPollMessage.end());

// The session is built with references to the display and the loop. session_ is declared last, so
// it is destroyed first, while everything it uses still exists.
class UpdateSessionTest : public ::testing::Test {
 protected:
  UpdateSessionTest() {
    // A payload of 0x300 bytes holds three blocks of 0x100, numbered 0 to 2, so requests for
    // blocks 000 and 001 are both within the image.
    testing::WriteFile(image_, testing::ImageBytes({}, testing::Pattern(0x300), "VX(1-9) x"));
  }

  SessionSettings Settings() {
    SessionSettings settings;
    settings.imageFileName = image_;
    // A fixed time keeps whatever the session derives from the clock the same on each run.
    settings.clock = [] { return LocalDateTime{2016, 6, 2, 19, 49, 30}; };
    settings.openPort = [this](const std::string& path, serial::PortError* error) {
      // Recorded before the refusal is looked at, so refused tries are listed too. The flag is
      // read at each open, which lets a test change it between two tries on one session.
      opened.push_back(path);
      if (refuse) {
        *error = {13, "cannot open " + path + ": Permission denied"};
        return std::unique_ptr<PortLink>();
      }
      return std::unique_ptr<PortLink>(std::make_unique<PlayedLink>(link));
    };
    return settings;
  }

  // All three events go into one list, so a test checks their order among each other as well as
  // their number.
  SessionEvents Events() {
    SessionEvents events;
    events.onDeviceLine = [this](const std::string& line) { heard.push_back("line " + line); };
    events.onLineHandled = [this](const std::string& line, const LineResult& result) {
      heard.push_back("handled " + line + (result.stopPolling ? " stop" : ""));
    };
    events.onPortLost = [this](const serial::PortError& error) {
      heard.push_back("lost " + error.message);
    };
    return events;
  }

  // Builds the session on first use and returns the same one afterwards. Once session_ has been
  // reset, a call here would build a new one, so a test of a destroyed session must not go through
  // it.
  UpdateSession& Session() {
    if (!session_) session_ = std::make_unique<UpdateSession>(display, loop, Settings(), Events());
    return *session_;
  }

  // Chooses the port and forgets the display calls that made step 2.
  void Choose() {
    serial::PortError error;
    // A fatal assertion in a helper leaves only the helper: the calling test would go on after a
    // failure here.
    ASSERT_TRUE(Session().ChoosePort("COM3", "/dev/ttyUSB3", &error)) << error.message;
    display.calls.clear();
  }

  TempDir dir_;
  std::string image_ = dir_.Path("image.bin");
  RecordingDisplay display;
  ManualLoop loop;
  std::shared_ptr<LinkRecord> link = std::make_shared<LinkRecord>();
  bool refuse = false;
  std::vector<std::string> opened;
  std::vector<std::string> heard;
  std::unique_ptr<UpdateSession> session_;
};

TEST_F(UpdateSessionTest, ChoosingAPortShowsStepTwoAndStartsThePolls) {
  serial::PortError error;
  ASSERT_TRUE(Session().ChoosePort("COM3", "/dev/ttyUSB3", &error));
  EXPECT_EQ(opened, (std::vector<std::string>{"/dev/ttyUSB3"}));
  EXPECT_EQ(display.calls, (Calls{"Label(Searching device to COM3)", "GaugeKind(pie)",
                                  "ShowText(0)", "GaugeVisible(1)", "Panel(UpLoad step 2 of 4)"}));
  EXPECT_TRUE(link->receiving);
  EXPECT_TRUE(loop.TimerOn());
  EXPECT_EQ(loop.interval, 1500ms);
  EXPECT_TRUE(link->writes.empty()) << "the first poll waits one interval";
  EXPECT_TRUE(Session().PortOpen());
  // The port is chosen once.
  EXPECT_FALSE(Session().ChoosePort("COM4", "/dev/ttyUSB4", &error));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(UpdateSessionTest, APortThatWillNotOpenBringsBackStepOne) {
  refuse = true;
  serial::PortError error;
  EXPECT_FALSE(Session().ChoosePort("COM3", "/dev/ttyUSB3", &error));
  EXPECT_EQ(error.message, "cannot open /dev/ttyUSB3: Permission denied");
  // The label for the search comes first because it is shown before the open is tried; the other
  // three calls undo it.
  EXPECT_EQ(display.calls, (Calls{"Label(Searching device to COM3)", "Label(Select COM port)",
                                  "Panel(UpLoad step 1 of 4)", "GaugeVisible(0)"}));
  EXPECT_FALSE(loop.TimerOn());
  EXPECT_FALSE(Session().PortOpen());
  // Another try once the port can be opened.
  refuse = false;
  EXPECT_TRUE(Session().ChoosePort("COM3", "/dev/ttyUSB3", &error));
}

TEST_F(UpdateSessionTest, EachPollTurnsThePieAndItsColoursSwapWhenItComesRound) {
  Choose();
  for (int i = 0; i < 20; ++i) loop.Tick();
  ASSERT_EQ(link->writes.size(), 20u);
  for (const Bytes& write : link->writes) EXPECT_EQ(write, kPoll);
  Calls expected;
  // Each poll adds 5 percent: the first shows 5, the nineteenth 95, and the twentieth reaches 100,
  // which is shown as 0 together with the swap of colours.
  for (int i = 1; i < 20; ++i) expected.push_back("Progress(" + std::to_string(i * 5) + ")");
  expected.insert(expected.end(), {"Progress(0)", "Fore(00FF00)", "Back(FF0000)"});
  EXPECT_EQ(display.calls, expected);
  // The second round fills with the first colour again, and swaps back at its end.
  display.calls.clear();
  for (int i = 0; i < 20; ++i) loop.Tick();
  EXPECT_EQ(display.calls.back(), "Back(00FF00)");
  EXPECT_EQ(display.calls[display.calls.size() - 2], "Fore(FF0000)");
}

TEST_F(UpdateSessionTest, LinesReachObrabOnTheLoopAndTheFirstRequestStopsThePolls) {
  Choose();
  link->onLine("Hello");
  link->onLine("ASK100 001");
  EXPECT_TRUE(heard.empty()) << "nothing happens off the owner's thread";
  loop.RunPosted();
  // Each line is reported as heard and then as handled before the next one starts. Only the
  // request carries the stop mark.
  EXPECT_EQ(heard, (std::vector<std::string>{"line Hello", "handled Hello", "line ASK100 001",
                                             "handled ASK100 001 stop"}));
  EXPECT_FALSE(loop.TimerOn());
  EXPECT_FALSE(Session().Polling());
  // Block 1 of 0x100 bytes, as one stuffed frame.
  const Bytes payload = testing::Pattern(0x300);
  // Room for the worst case: each of the 0x100 bytes escaped into two, plus one end byte, 513 in
  // all. The frame is then cut to the length StuffFrame returns.
  Bytes frame(2 * 0x100 + 1);
  frame.resize(StuffFrame(std::span(payload).subspan(0x100, 0x100), frame));
  // The loop never ticked, so the block is the only write.
  EXPECT_EQ(link->writes, (std::vector<Bytes>{frame}));
  EXPECT_EQ(display.calls.front(), "Label(Programming...)");
}

TEST_F(UpdateSessionTest, StepOneMayNameThePortItIsAbout) {
  Session().ShowPortChoice("COM7");
  EXPECT_EQ(display.calls, (Calls{"Label(Select COM port: COM7)", "Panel(UpLoad step 1 of 4)",
                                  "GaugeVisible(0)"}));
}

TEST_F(UpdateSessionTest, ABlockRequestHeldBehindABoxStopsThePollsAtOnce) {
  Choose();
  bool pollingInTheBox = true;
  // Runs inside the handling of the first line, so RunPosted is entered a second time here while
  // the outer call is still busy with that line.
  display.whileBoxWaits = [&] {
    // The window's modal loop goes on delivering lines while the box waits.
    link->onLine("ASK100 000");
    loop.RunPosted();
    // Sampled while the box is still open: serving the request afterwards stops the polls as well,
    // so a check made only at the end could not tell the two apart.
    pollingInTheBox = loop.TimerOn();
  };
  link->onLine("Err   abc");
  loop.RunPosted();
  EXPECT_FALSE(pollingInTheBox) << "polls would interleave with the device's request";
  EXPECT_FALSE(Session().Polling());
  // The held request is served once the box is closed.
  ASSERT_EQ(link->writes.size(), 1u);
  EXPECT_NE(link->writes[0], kPoll);
}

// The counterpart of the test above: being held is not enough to stop the polls, the line has to
// be a request.
TEST_F(UpdateSessionTest, AnOrdinaryLineHeldBehindABoxLeavesThePollsRunning) {
  Choose();
  display.whileBoxWaits = [&] {
    link->onLine("Hello");
    loop.RunPosted();
  };
  link->onLine("Err   abc");
  loop.RunPosted();
  EXPECT_TRUE(loop.TimerOn());
}

TEST_F(UpdateSessionTest, ALineHandedOverDirectlyIsNotReportedAsTheDevices) {
  Choose();
  // Handled within the call, with no turn of the loop, so the result comes back directly and only
  // the handled event is recorded.
  const LineResult result = Session().HandleLine("ASK044 999");
  EXPECT_EQ(result.outcome, LineOutcome::IdentitySent);
  EXPECT_EQ(heard, (std::vector<std::string>{"handled ASK044 999 stop"}));
  EXPECT_FALSE(loop.TimerOn());
}

TEST_F(UpdateSessionTest, BeforeAPortIsChosenObrabWorksAndItsFramesGoNowhere) {
  EXPECT_EQ(Session().HandleLine("ASK100 000").outcome, LineOutcome::BlockSent);
  Session().Ask();
  Choose();
  Session().Ask();
  // Just the second ask is there: what was sent before the port existed is dropped, not kept for
  // the open.
  EXPECT_EQ(link->writes, (std::vector<Bytes>{Bytes{kAskByte}}));
}

TEST_F(UpdateSessionTest, ALostPortIsReportedOnceAndStopsTheReceiverAndThePolls) {
  Choose();
  // Both losses are queued before either is handled, so the second task runs when the port is
  // already known to be lost.
  link->onLoss({5, "port /dev/ttyUSB3 lost: Input/output error"});
  link->onLoss({0, "port /dev/ttyUSB3 lost: device hung up"});  // the writer saw it too
  loop.RunPosted();
  EXPECT_EQ(heard, (std::vector<std::string>{"lost port /dev/ttyUSB3 lost: Input/output error"}));
  EXPECT_FALSE(link->receiving);
  EXPECT_FALSE(loop.TimerOn());
  EXPECT_TRUE(Session().PortLost());
}

TEST_F(UpdateSessionTest, LinesQueuedBeforeThePortClosedAreDropped) {
  Choose();
  link->onLine("ASK100 000");
  // Closes the port while the line's task is still in the queue. RunPosted does run that task
  // below, and it must find nothing left to do.
  Session().ClosePort();
  EXPECT_TRUE(link->closed);
  EXPECT_FALSE(loop.TimerOn());
  loop.RunPosted();
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(link->writes.empty());
}

TEST_F(UpdateSessionTest, AReceiverWaitingForRoomIsLetGoBeforeItIsStopped) {
  Choose();
  link->onLine("Hello");
  ASSERT_NE(loop.lineWaitsOn, nullptr) << "lines take the loop's road for device lines";
  EXPECT_TRUE(*loop.lineWaitsOn);
  Session().ClosePort();
  // Read through the address saved when the line was posted, so this is the very flag a waiting
  // post would watch.
  EXPECT_FALSE(*loop.lineWaitsOn) << "a receiver held by a full queue could never be joined";
}

// The same release by the other road: here the handling of the loss clears the flag, with no call
// to ClosePort.
TEST_F(UpdateSessionTest, ALostPortLetsAWaitingReceiverGo) {
  Choose();
  link->onLine("Hello");
  link->onLoss({5, "lost"});
  loop.RunPosted();
  ASSERT_NE(loop.lineWaitsOn, nullptr);
  EXPECT_FALSE(*loop.lineWaitsOn);
}

TEST_F(UpdateSessionTest, TasksLeftInTheLoopForASessionThatIsGoneDoNothing) {
  Choose();
  link->onLine("ASK100 000");
  link->onLoss({0, "lost"});
  // Destroys the session with both tasks still queued. The link's record is shared with the
  // fixture, so it can still be read afterwards.
  session_.reset();
  EXPECT_TRUE(link->closed);
  loop.RunPosted();  // would touch freed memory if the tasks still held the session
  EXPECT_TRUE(heard.empty());
}

TEST_F(UpdateSessionTest, CancelledWritesCoverAPortOpenedLater) {
  // No port exists yet, so the session has to remember the cancel and pass it on when it opens
  // one.
  Session().CancelWrites();
  Choose();
  EXPECT_TRUE(link->cancelled);
}

TEST_F(UpdateSessionTest, PollAtOnceSendsTheFirstPollWithTheOpen) {
  SessionSettings settings = Settings();
  settings.pollAtOnce = true;
  // A session of its own, since the shared one is built with the default settings. It is also
  // given no events.
  UpdateSession session(display, loop, std::move(settings));
  serial::PortError error;
  ASSERT_TRUE(session.ChoosePort("p", "/dev/p", &error));
  // The loop was never ticked, so this poll can only come from ChoosePort itself.
  EXPECT_EQ(link->writes, (std::vector<Bytes>{kPoll}));
}

}  // namespace
}  // namespace vexor
