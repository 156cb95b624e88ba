// vexor-flash: the update from the command line, with the window's core and serial link.
#include <cstdio>
#include <string>
#include <vector>

#include "Console.h"
#include "ExitCodes.h"
#include "FlashOptions.h"
#include "FlashRun.h"

int main(int argc, char** argv) {
  using namespace vexor::flash;
  const ConsoleOutput console;
  const ParsedFlashOptions parsed =
      ParseFlashOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vexor-flash: %s (try 'vexor-flash --help')\n", parsed.error.c_str());
    return exit_code::kUsage;
  }
  const FlashOptions& options = parsed.options;
  if (options.help) {
    std::fputs(kFlashUsage, stdout);
    return exit_code::kOk;
  }
  if (options.version) {
    std::puts("vexor-flash " VEXOR_VERSION);
    return exit_code::kOk;
  }
  if (options.listPorts) return ListPorts(stdout);
  return RunUpdates(options, console.RedrawsInPlace());
}
