// The flasher run against the simulator (or a device played by the test) over pseudo-terminals:
// a standard image and the programs started with their usual arguments. Shared by the flasher's
// program tests and the fault tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"

namespace vexor::testing {

inline constexpr const char* kDescription = "RFID-X(1-65535) /bild 19:49 02.06.16";
// A region the simulator can pull with blocks of 0x100 (78 blocks and a tail of 32) as well as
// with the largest blocks of 0xFFF (4 blocks and a tail of 4000).
inline constexpr std::size_t kRegion = 20000;
// What every successful update's outcome line holds after its port.
inline const std::string kComplete = ": updated in ";

// A port as the flasher's lines name it: as people know it ("COM7" for the path "\\.\COM7").
inline std::string ShownPort(std::string port) {
  if (port.rfind(R"(\\.\)", 0) == 0) port.erase(0, 4);
  return port;
}

// An outcome line as the flasher prints it: the word ("OK", "FAIL", "STOP"), the port as people
// know it, the reason.
inline std::string ExpectedOutcome(const std::string& word, const std::string& port,
                                   const std::string& reason) {
  return (word + "    ").substr(0, 4) + " " + ShownPort(port) + ": " + reason;
}

class FlashFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_.Path("image.bin");
    const std::size_t payload = kRegion - std::string(kDescription).size() - 8;
    // Bytes ahead of the region stand for the program the image is appended to.
    WriteFile(image_, ImageBytes(Pattern(1000, 3), Pattern(payload, 5), kDescription));
  }

  // A simulated device on a fresh pseudo-terminal serving `image`; *port is its terminal.
  std::unique_ptr<ChildProcess> StartSim(std::vector<std::string> extra, std::string* port,
                                         const std::string& image = "") {
    std::vector<std::string> args = {VEXOR_SIM_PROGRAM, "--image", image.empty() ? image_ : image,
                                     "--polls", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<ChildProcess>(args);
    *port = sim->FirstLine();
    EXPECT_EQ(port->rfind("/dev/", 0), 0u) << "the simulator did not start: " << *port;
    return sim;
  }

  std::unique_ptr<ChildProcess> StartFlash(std::vector<std::string> args,
                                           ChildOptions options = {}) {
    args.insert(args.begin(), VEXOR_FLASH_PROGRAM);
    return std::make_unique<ChildProcess>(args, options);
  }

  // Runs the flasher on one simulated device to its end; the simulator's verdict in *simLine.
  int FlashAgainstSim(std::vector<std::string> simExtra, std::vector<std::string> flashExtra,
                      std::string* out, std::string* err, std::string* simLine) {
    std::string port;
    auto sim = StartSim(simExtra, &port);
    std::vector<std::string> args = {"-p", port, "-i", image_};
    args.insert(args.end(), flashExtra.begin(), flashExtra.end());
    auto flash = StartFlash(args);
    const int status = flash->Wait();
    sim->Wait();
    *out = flash->Out();
    *err = flash->Err();
    *simLine = LastLine(sim->Out());
    return status;
  }

  TempDir dir_;
  std::string image_;
};

}  // namespace vexor::testing
