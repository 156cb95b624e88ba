// The program itself, run as a child on the offscreen platform: closed mid-update by a signal it
// turns into a window close, it stops and joins the receiver and exits with status 0; run to the
// end, it brings the simulated device to test mode.
#include <gtest/gtest.h>

#include "LinkFixture.h"

namespace vexor::testing {
namespace {

struct WindowProgram {
  // imageArg: the image as the window's first argument, relative to dir (the window runs there);
  // the image's full path by default.
  WindowProgram(TempDir& dir, std::vector<std::string> simArgs, const std::string& imageArg = {}) {
    image = WriteImage(dir, 12000, "VXRFID-2 program", imageArg.empty() ? "image.bin" : imageArg);
    simArgs.insert(simArgs.begin(), {"--image", image});
    sim = std::make_unique<SimChild>(simArgs, true);
    window = std::make_unique<ChildProcess>(
        std::vector<std::string>{VEXOR_WINDOW_PROGRAM, imageArg.empty() ? image : imageArg},
        ChildOptions{.errorsWithOutput = true,
                     .environment = {{"QT_QPA_PLATFORM", "offscreen"},
                                     {"VEXOR_PORTS", sim->Port()},
                                     {"VEXOR_SELECT_PORT", sim->Port()}},
                     .workingDirectory = dir.Root().string()});
  }
  std::string image;
  std::unique_ptr<SimChild> sim;
  std::unique_ptr<ChildProcess> window;
};

struct CloseCase {
  const char* name;
  int signal;
};

class ProgramClosedMidUpdate : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ProgramClosedMidUpdate, ExitsCleanlyAndTheDeviceSeesTheHangUp) {
  TempDir dir;
  // Paced like a slow line so the update is surely under way when the signal comes.
  WindowProgram run(dir, {"--block-size", "010", "--baud", "9600"});
  // The first request follows the first poll, 1.5 s after the port was chosen.
  ASSERT_TRUE(WaitFor([&] {
    return run.sim->Out().find("block 2 ok") != std::string::npos || run.sim->Exited();
  })) << run.sim->Out();
  ASSERT_FALSE(run.sim->Exited()) << run.sim->Out();

  run.window->Signal(GetParam().signal);

  ASSERT_TRUE(WaitFor([&] { return run.window->Exited(); }, 20000)) << run.window->Out();
  EXPECT_EQ(run.window->TermSignal(), 0) << "ended by a signal: " << run.window->Out();
  EXPECT_EQ(run.window->ExitStatus(), 0) << run.window->Out();
  ASSERT_TRUE(WaitFor([&] { return run.sim->Exited(); }, 20000));
  EXPECT_EQ(run.sim->ExitStatus(), 4) << "the device sees the host hang up: " << run.sim->Out();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramClosedMidUpdate,
                         ::testing::Values(CloseCase{"Term", SIGTERM}, CloseCase{"Int", SIGINT},
                                           CloseCase{"HangUp", SIGHUP}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ProgramToTheEnd, ChosenPortReachesTestModeAndTheDeviceVerifiesEverything) {
  TempDir dir;
  WindowProgram run(dir, {"--block-size", "100", "--linger", "forever"});
  ASSERT_TRUE(WaitFor([&] {
    return run.sim->Out().find("identity") != std::string::npos || run.sim->Exited();
  })) << run.sim->Out();
  run.window->Signal(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return run.window->Exited() && run.sim->Exited(); }, 20000));

  EXPECT_EQ(run.window->ExitStatus(), 0) << run.window->Out();
  EXPECT_EQ(run.sim->ExitStatus(), 0) << run.sim->Out();
  EXPECT_EQ(LastLine(run.sim->Out()).rfind("OK: ", 0), 0u) << run.sim->Out();
}

// Qt takes the options it knows out of the arguments; an image file that bears the name of one
// is still the image, not the program's own file. The device checks every byte it is served
// against that file.
class ImageNamedLikeAQtOption : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageNamedLikeAQtOption, IsTheImageServed) {
  TempDir dir;
  WindowProgram run(dir, {"--block-size", "100", "--linger", "forever"}, GetParam());
  ASSERT_TRUE(WaitFor([&] {
    return run.sim->Out().find("identity") != std::string::npos || run.sim->Exited();
  })) << run.sim->Out();
  run.window->Signal(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return run.window->Exited() && run.sim->Exited(); }, 20000));
  EXPECT_EQ(run.sim->ExitStatus(), 0) << run.sim->Out();
  EXPECT_EQ(LastLine(run.sim->Out()).rfind("OK: ", 0), 0u) << run.sim->Out();
}

INSTANTIATE_TEST_SUITE_P(Names, ImageNamedLikeAQtOption,
                         ::testing::Values("-reverse", "-widgetcount"),
                         [](const auto& row) { return std::string(row.param + 1); });

}  // namespace
}  // namespace vexor::testing
