// The flasher's end-to-end cases that hold on every side: one fixture, parameterised over the
// program runner (FlashRunner.h). Each side's test program includes this file once and
// instantiates the cases with its runner: the native build in tests/tools/flash, the Windows
// build under Wine in tests/windows. Cases that only one side can run live beside that side's
// instantiation, each saying why.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FlashHarness.h"
#include "FlashRunner.h"
#include "PtyPair.h"
#include "TestFiles.h"

namespace vexor::testing {

class FlashEndToEndTest : public FlashFixture, public ::testing::WithParamInterface<FlashRunner*> {
 protected:
  void SetUp() override {
    FlashFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(Side().SetUp());
  }
  void TearDown() override { Side().TearDown(); }

  FlashRunner& Side() const { return *GetParam(); }

  // The simulator serving `image` (the standard one by default) on the port `slot`.
  std::unique_ptr<ChildProcess> StartDevice(int slot, const std::vector<std::string>& extra,
                                            FlashPort* port, const std::string& image = "") {
    std::vector<std::string> argv = {VEXOR_SIM_PROGRAM, "--image", image.empty() ? image_ : image,
                                     "--polls", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return Side().StartDevice(slot, argv, port);
  }

  std::unique_ptr<ChildProcess> Flash(std::vector<std::string> args, ChildOptions options = {}) {
    return Side().Start(Side().Flasher(), std::move(args), options);
  }

  std::string Image() const { return Side().PathOf(image_); }

  // Well inside what the flasher promises for a hang-up, and far below any poll or silence
  // limit.
  static constexpr std::chrono::seconds kPrompt{5};
};

// Whether text holds a byte a log file should not: anything below a blank but LF (so a CR of a
// CRLF line end counts).
inline bool HasControlCharacters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

TEST_P(FlashEndToEndTest, FullUpdateIsVerifiedByTheDeviceAtEachBlockSize) {
  // A one-file flasher made by the side's vexor-pack from its vexor-flash serves its own image.
  const std::string firmware = dir_.Path("firmware.bin");
  const std::string oneFile = dir_.Path("flasher" + Side().ExecutableSuffix());
  const auto payload = Pattern(kRegion - std::string(kDescription).size() - 8, 9);
  WriteFile(firmware, payload);
  auto pack = Side().Start(
      Side().Packer(), {"--payload", Side().PathOf(firmware), "--description", kDescription,
                        "--base", Side().PathOf(Side().Flasher()), "-o", Side().PathOf(oneFile)});
  ASSERT_EQ(pack->Wait(), 0) << pack->Err();
  EXPECT_EQ(ReadFile(oneFile), ImageBytes(ReadFile(Side().Flasher()), payload, kDescription));
  EXPECT_EQ(std::vector<std::string>{"flasher" + Side().ExecutableSuffix()}, [&] {
    std::vector<std::string> names;  // no temporary file left beside it
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Root())) {
      if (entry.path().filename().string().rfind("flasher", 0) == 0) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }());

  const struct {
    std::string blockSize;
    bool ownImage;
  } cases[] = {{"100", false}, {"FFF", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("block size " + c.blockSize + (c.ownImage ? ", one-file flasher" : ", -i"));
    FlashPort port;
    auto sim = StartDevice(0, {"--block-size", c.blockSize}, &port, c.ownImage ? oneFile : image_);
    // -v: every block request shown too.
    auto flash = c.ownImage ? Side().Start(oneFile, {"-vp", port.arg})
                            : Flash({"-p", port.arg, "-i", Image(), "--verbose"});
    EXPECT_EQ(flash->Wait(), 0) << flash->Out() << flash->Err();
    EXPECT_EQ(sim->Wait(), 0);
    const std::string verdict = LastLine(sim->Out());
    EXPECT_EQ(verdict.rfind("OK: 20000 bytes in ", 0), 0u) << verdict;
    EXPECT_TRUE(Contains(verdict, "identity RFID-X(1-65535) ")) << verdict;

    const std::string out = flash->Out();
    EXPECT_TRUE(Contains(Lines(out).front(), "region of 20000 bytes")) << out;
    const std::string steps[] = {"UpLoad step 1 of 4: Select COM port: " + port.shown,
                                 "UpLoad step 2 of 4: Searching device to " + port.shown,
                                 "UpLoad step 3 of 4: Programming...",
                                 "UpLoad step 4 of 4: Test mode", kComplete};
    std::size_t at = 0;
    for (const std::string& step : steps) {
      const std::size_t found = out.find(step, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
      if (found != std::string::npos) at = found;
    }
    EXPECT_TRUE(Contains(out, "device: ASK" + c.blockSize + " 000")) << out;
    EXPECT_TRUE(Contains(out, "device: ASK084 999")) << out;
    // A pipe: plain lines with LF alone, as on every system.
    EXPECT_FALSE(HasControlCharacters(out)) << out;
    EXPECT_EQ(flash->Err(), "");
  }
}

TEST_P(FlashEndToEndTest, DeviceErrorsEndWithStatus2AndTheirReasonInUtf8) {
  // The outcome line gives the reason; -v adds the device's own words below it.
  const struct {
    std::vector<std::string> sim;
    std::string reason;
    std::string details;
  } cases[] = {
      {{"--error", "1", "--error-at", "2"},
       "device error 1 (model mismatch)",
       "the device says: Ошибка \"Несоответствие модели\""},
      {{"--error", "11", "--error-at", "0"},
       "device error 11 (data integrity violated)",
       "the device says: Ошибка \"Нарушена целостность данных\""},
      {{"--error", "42", "--error-at", "5"},
       "device error 42 (unknown error)",
       "the device says: Ошибка \"Неизвестная ошибка\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    FlashPort port;
    auto sim = StartDevice(0, c.sim, &port);
    auto flash = Flash({"-p", port.arg, "-i", Image(), "-v"});
    EXPECT_EQ(flash->Wait(), 2) << flash->Out() << flash->Err();
    EXPECT_TRUE(Contains(
        flash->Err(), ExpectedOutcome("FAIL", port.shown, c.reason) + "\n     " + c.details + "\n"))
        << flash->Err();
    EXPECT_FALSE(Contains(flash->Out(), kComplete));
    EXPECT_EQ(sim->Wait(), 0);
    EXPECT_EQ(LastLine(sim->Out()).rfind("OK: ", 0), 0u) << "the fault was not delivered";
  }
}

TEST_P(FlashEndToEndTest, HangUpMidUpdateEndsWithStatus4Promptly) {
  FlashPort port;
  auto sim = StartDevice(0, {"--hangup-at", "3"}, &port);
  auto flash = Flash({"-p", port.arg, "-i", Image(), "-v"});
  EXPECT_EQ(sim->Wait(), 0);  // it ends as it hangs up
  const auto hungUp = std::chrono::steady_clock::now();
  EXPECT_EQ(flash->Wait(), 4) << flash->Out() << flash->Err();
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, kPrompt);
  EXPECT_EQ(LastLine(sim->Out()), "OK: hung up after block 3 as asked (4 blocks verified)");
  const std::string lost =
      ExpectedOutcome("FAIL", port.shown, "port " + ShownPort(port.shown) + " lost: ");
  EXPECT_EQ(LastLine(flash->Err()).rfind(lost, 0), 0u) << flash->Err();
  if (const std::optional<std::string> reason = Side().HangUpReason()) {
    EXPECT_EQ(LastLine(flash->Err()), lost + *reason);
  }
  EXPECT_TRUE(Contains(flash->Out(), "device: ASK100 003")) << flash->Out();
  EXPECT_FALSE(Contains(flash->Out(), kComplete));
}

TEST_P(FlashEndToEndTest, ImageRemovedBetweenTwoRequestsEndsWithStatus3) {
  const std::string served = dir_.Path("served.bin");
  std::filesystem::copy_file(image_, served);
  // The test plays the device, so the image goes between two requests, never during one.
  PtyPair device;
  const FlashPort port = Side().OfferDevice(0, device.slavePath);
  auto flash = Flash({"-p", port.arg, "-i", Side().PathOf(served)});
  ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Out() << flash->Err();
  ASSERT_EQ(device.Receive(5).size(), 5u) << "no poll came";
  device.Send("ASK100 000\r");
  ASSERT_TRUE(flash->WaitForOutput("UpLoad step 3 of 4")) << flash->Out() << flash->Err();
  EXPECT_GE(device.Receive(257, std::chrono::seconds(1)).size(), 257u)
      << "block 0 did not come whole";
  std::filesystem::remove(served);
  device.Send("ASK100 001\r");
  EXPECT_EQ(flash->Wait(), 3) << flash->Out() << flash->Err();
  EXPECT_EQ(LastLine(flash->Err()),
            ExpectedOutcome("FAIL", port.shown,
                            "image missing at a block request: нет доступа к " +
                                Side().PathOf(served) + " (no access to the image file)"));
  EXPECT_TRUE(device.Receive(1, std::chrono::milliseconds(300)).empty())
      << "something was sent for block 1";
}

TEST_P(FlashEndToEndTest, SilenceEndsWithStatus4) {
  const struct {
    std::string answer;  // what the device says after the first poll, then nothing more
    std::vector<std::string> limits;
    std::string message;
  } cases[] = {
      // Until the first request only --find-timeout counts, whatever --timeout says.
      {"",
       {"--find-timeout", "0.5", "--timeout", "0.1"},
       "the device never asked for the image: no line in 0.5 s"},
      {"hello\r",
       {"--find-timeout=2.5"},
       "the device never asked for the image: no request in 2.5 s"},
      // Once it has asked, --timeout is the longest silence.
      // It names how far the update got: block 0 of 0x100 is 1% of the region.
      {"ASK100 000\r", {"--timeout=2"}, "no line from the device for 2 s after block 0 (1%)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    PtyPair device;
    const FlashPort port = Side().OfferDevice(0, device.slavePath);
    std::vector<std::string> args = {"-p", port.arg, "-i", Image()};
    args.insert(args.end(), c.limits.begin(), c.limits.end());
    auto flash = Flash(args);
    if (!c.answer.empty()) {
      // Until the port is open, the master side reads as hung up.
      ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Err();
      EXPECT_EQ(device.Receive(5).size(), 5u) << "no poll came";
      device.Send(c.answer);
    }
    EXPECT_EQ(flash->Wait(), 4);
    EXPECT_EQ(LastLine(flash->Err()), ExpectedOutcome("FAIL", port.shown, c.message))
        << flash->Err();
  }
}

TEST_P(FlashEndToEndTest, ErrorCode10IsIgnoredAndTheUpdateGoesOn) {
  PtyPair device;
  const FlashPort port = Side().OfferDevice(0, device.slavePath);
  // The device asks for nothing but the identity record: allowed, to see code 10 let pass.
  auto flash = Flash({"-p", port.arg, "-i", Image(), "--allow-incomplete"});
  ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Err();
  ASSERT_EQ(device.Receive(5).size(), 5u) << "no poll came";
  device.Send("Err    10\r");
  device.Send("ASK084 999\r");
  // The identity record: 132 bytes stuffed, then the end byte.
  const std::vector<std::uint8_t> frame = device.Receive(133);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(flash->Wait(), 0) << flash->Err();
  EXPECT_TRUE(Contains(flash->Out(), "device: Err    10")) << flash->Out();
  EXPECT_TRUE(Contains(flash->Out(), kComplete)) << flash->Out();
  EXPECT_FALSE(Contains(flash->Err(), "device error")) << flash->Err();
}

// Ctrl-C reaches a Windows program under Wine as SIGINT to its process: Wine hands it to the
// console control handlers as CTRL_C_EVENT.
TEST_P(FlashEndToEndTest, TestModeAsksOncePerLineOfInputAndEndsWithInputOrCtrlC) {
  const struct {
    bool interrupt;  // end with Ctrl-C rather than the end of input
    std::string ending;
  } cases[] = {{false, "test mode ended: end of input"},
               {true, "test mode ended: interrupted (SIGINT)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    FlashPort port;
    auto sim = StartDevice(0, {"--block-size", "FFF", "--linger", "30"}, &port);
    auto flash = Flash({"-p", port.arg, "-i", Image(), "--test"}, {.inputPipe = true});
    ASSERT_TRUE(flash->WaitForOutput("test mode: Enter sends")) << flash->Out() << flash->Err();
    flash->Write("\n\nask\n");
    EXPECT_TRUE(flash->WaitForOutput("device: TAG none 3")) << flash->Out();
    if (c.interrupt) {
      flash->Signal(SIGINT);
    } else {
      flash->CloseInput();
    }
    EXPECT_EQ(flash->Wait(std::chrono::seconds(20)), 0) << flash->Out() << flash->Err();
    EXPECT_EQ(LastLine(flash->Out()), c.ending);
    EXPECT_EQ(sim->Wait(), 0);
    // Exactly three asks reached the device: no more, no fewer.
    EXPECT_TRUE(Contains(LastLine(sim->Out()), "; 3 asks answered in test mode")) << sim->Out();
  }
}

}  // namespace vexor::testing
