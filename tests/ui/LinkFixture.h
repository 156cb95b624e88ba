// Fixtures for the window's link to the device: the simulator as a child program, waits that keep
// the window's event loop running, and the window's controls.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FormFixture.h"
#include "PtyPair.h"
#include "TGauge.h"
#include "TRadioGroup.h"
#include "TextCodec.h"

namespace vexor::testing {

// Against hangs only: every wait here normally ends within a second or two.
constexpr int kHangGuardMs = 60000;

// Waits with the event loop running; false when the guard ran out first.
inline bool WaitFor(const std::function<bool()>& done, int guardMs = kHangGuardMs) {
  return QTest::qWaitFor(done, guardMs);
}

// vexor-sim on a fresh pseudo-terminal, its stderr in its output; the terminal's path is its
// first line. Its progress lines are block-buffered on a pipe, so the test asks stdio (stdbuf) to
// pass each line at once when it follows the progress.
class SimChild : public ChildProcess {
 public:
  explicit SimChild(std::vector<std::string> args, bool lineBuffered = false)
      : ChildProcess(WithProgram(std::move(args), lineBuffered), {.errorsWithOutput = true}) {
    WaitFor([this] { return Out().find('\n') != std::string::npos || Exited(); });
    port_ = FirstLine();
    EXPECT_EQ(port_.rfind("/dev/", 0), 0u) << "vexor-sim did not start: " << Out();
  }
  const std::string& Port() const { return port_; }

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args, bool lineBuffered) {
    args.insert(args.begin(), VEXOR_SIM_PROGRAM);
    if (lineBuffered) args.insert(args.begin(), {"/usr/bin/stdbuf", "-oL"});
    return args;
  }
  std::string port_;
};

inline TGauge& GaugeOf(const QWidget& form) {
  return *Control<TGauge>(form, "Gauge1");
}
inline TRadioGroup& PortListOf(const QWidget& form) {
  return *Control<TRadioGroup>(form, "RadioGroup1");
}
inline QTimer& TimerOf(const QWidget& form) {
  return *Control<QTimer>(form, "Timer1");
}
inline QString TextOf(const QWidget& form, const char* name) {
  return Control<QLabel>(form, name)->text();
}

// A terminator that records the status instead of ending the test program.
struct EndRecord {
  std::vector<int> statuses;
  Terminator Recorder() {
    return [this](int status) { statuses.push_back(status); };
  }
};

// A program text (Windows-1251) as the window shows it.
inline QString Decoded(std::string_view cp1251) {
  return QString::fromStdString(DecodeCp1251(cp1251));
}

// Received bytes as a string, for comparing with what was expected on the line.
inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What the device side receives while the window's event loop runs: `count` bytes, or whatever
// came before `quiet` passed without a byte.
inline std::string ReceiveWhileRunning(const PtyPair& pty, std::size_t count,
                                       std::chrono::milliseconds quiet = std::chrono::seconds(2)) {
  std::string got;
  auto lastByte = std::chrono::steady_clock::now();
  while (got.size() < count && std::chrono::steady_clock::now() - lastByte < quiet) {
    QCoreApplication::processEvents();
    const std::string more = AsText(pty.Receive(count - got.size(), std::chrono::milliseconds(5)));
    if (!more.empty()) lastByte = std::chrono::steady_clock::now();
    got += more;
  }
  return got;
}

// The window started on the simulator's port (given `--image IMAGE --quiet` before simArgs),
// the port chosen as the operator would.
struct WindowOnSim {
  WindowOnSim(std::vector<std::string> simArgs, std::size_t payload, std::string_view description)
      : image(WriteImage(dir, payload, description)) {
    simArgs.insert(simArgs.begin(), {"--image", image, "--quiet"});
    sim = std::make_unique<SimChild>(simArgs);
    ports.names = {sim->Port()};
    form = StartForm(image, ports.Source());
    form->SetTerminator(ends.Recorder());
    form->show();
  }

  void ChoosePortAndPoll() {
    PortListOf(*form).SetItemIndex(0);
    // One poll is what the simulator waits for; sending it now spares the 1500 ms wait.
    form->Timer1Timer();
  }

  TempDir dir;
  std::string image;
  std::unique_ptr<SimChild> sim;
  FakePorts ports;
  std::unique_ptr<TForm1> form;
  EndRecord ends;
};

}  // namespace vexor::testing
