// The receiver: TMyThread over a pseudo-terminal.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "PortErrors.h"
#include "PtyPair.h"
#include "Receiver.h"
#include "ReceiverCollector.h"

namespace vexor::serial {
namespace {

using Collector = vexor::testing::ReceiverCollector;

using namespace std::chrono_literals;
using vexor::testing::PtyPair;

// Waits (against hangs only) for the thread body to return.
bool Ends(const TMyThread& receiver) {
  for (auto waited = 0ms; waited < 10s; waited += 5ms) {
    if (!receiver.Running()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class ReceiverOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    PortError error;
    port_ = SerialPort::Open(pty_.slavePath, &error);
    ASSERT_NE(port_, nullptr) << error.message;
  }
  PtyPair pty_;
  std::unique_ptr<SerialPort> port_;
  Collector collector_;
};

TEST_F(ReceiverOverPty, LinesArriveInOrderWhateverEndsThem) {
  // Bytes that come before the receiver starts belong to the first line.
  pty_.Send("ASK100 ");
  TMyThread receiver(*port_, collector_.OnLine(), collector_.OnLoss());
  pty_.Send("001\r");
  pty_.Send("ASK100 002\n");
  pty_.Send("Err 10\r\n\r\n");
  pty_.Send("te");
  pty_.Send("st\r");
  EXPECT_EQ(collector_.Lines(4),
            (std::vector<std::string>{"ASK100 001", "ASK100 002", "Err 10", "test"}));
  receiver.Stop();
  EXPECT_TRUE(collector_.Losses(0).empty());
}

TEST_F(ReceiverOverPty, AHangUpIsReportedOnceAndEndsTheThread) {
  TMyThread receiver(*port_, collector_.OnLine(), collector_.OnLoss());
  pty_.Send("last words\r");
  EXPECT_EQ(collector_.Lines(1), std::vector<std::string>{"last words"});
  pty_.master.reset();

  const auto losses = collector_.Losses(1);
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(losses[0].message.rfind("port " + pty_.slavePath + " lost: ", 0), 0u)
      << losses[0].message;
  EXPECT_TRUE(Ends(receiver)) << "the receiver must stop reading a lost port";
  EXPECT_TRUE(port_->IsLost());
  // Writes after the loss stay quiet: still one report.
  const std::uint8_t ask[] = {0x69};
  port_->Write(ask);
  EXPECT_EQ(collector_.Losses(1).size(), 1u);
}

TEST_F(ReceiverOverPty, WriteAndReadSidesReportOneLossInAll) {
  for (int round = 0; round < 20; ++round) {
    PtyPair pty;
    PortError error;
    const auto port = SerialPort::Open(pty.slavePath, &error);
    ASSERT_NE(port, nullptr) << error.message;
    Collector collector;
    TMyThread receiver(*port, collector.OnLine(), collector.OnLoss());
    pty.master.reset();
    const std::uint8_t poll[] = {'P', 'R', 'O', 'G', 0xC0};
    port->Write(poll);  // races the receiver to notice
    EXPECT_TRUE(Ends(receiver));
    EXPECT_EQ(collector.Losses(1).size(), 1u) << "round " << round;
  }
}

TEST_F(ReceiverOverPty, StopEndsAnIdleReceiver) {
  TMyThread receiver(*port_, collector_.OnLine(), collector_.OnLoss());
  // A line handed on shows the receiver through its wait once; it then waits for the next.
  pty_.Send("one\r");
  ASSERT_EQ(collector_.Lines(1).size(), 1u);
  EXPECT_TRUE(receiver.Running());
  receiver.Stop();  // must not wait for data that never comes
  EXPECT_FALSE(receiver.Running());
  receiver.Stop();  // a second Stop is harmless
  EXPECT_TRUE(collector_.Losses(0).empty()) << "stopping is not a loss";
  EXPECT_FALSE(port_->IsLost());
}

TEST_F(ReceiverOverPty, ADestroyedReceiverReadsNoMore) {
  {
    TMyThread receiver(*port_, collector_.OnLine(), collector_.OnLoss());
    pty_.Send("one\r");
    EXPECT_EQ(collector_.Lines(1).size(), 1u);
  }  // destroyed: stopped and joined
  pty_.Send("two\r");
  TMyThread next(*port_, collector_.OnLine(), collector_.OnLoss());
  EXPECT_EQ(collector_.Lines(2), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace vexor::serial
