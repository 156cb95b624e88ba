// vexor-flash: the update from the command line, with the window's core and serial link.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Console.h"
#include "ExitCodes.h"
#include "FlashOptions.h"
#include "FlashRun.h"
#include "OwnPath.h"
#include "PrintableText.h"

namespace {

// The name the program goes by: a one-file flasher is often renamed for its device
// (rfid-update.exe), and its help and errors should say so.
std::string ProgramName(const char* argv0) {
  std::string name = std::filesystem::path(vexor::OwnExecutablePath()).filename().string();
  if (name.empty() && argv0) name = std::filesystem::path(argv0).filename().string();
  return name.empty() ? "vexor-flash" : name;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexor::flash;
  const ConsoleOutput console;
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  const ParsedFlashOptions parsed =
      ParseFlashOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    // An error may quote what was typed (a port's name): escaped like every outside text.
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", program.c_str(),
                 vexor::EscapeControls(parsed.error).c_str(), program.c_str());
    return exit_code::kUsage;
  }
  const FlashOptions& options = parsed.options;
  if (options.help) {
    std::fputs(FlashUsage(program).c_str(), stdout);
    return exit_code::kOk;
  }
  if (options.version) {
    std::puts("vexor-flash " VEXOR_VERSION);
    return exit_code::kOk;
  }
  if (options.listPorts) return ListPorts(stdout, options.json);
  if (options.info) return ShowImageInfo(options, stdout, program);
  return RunUpdates(options, console.RedrawsInPlace(), program);
}
