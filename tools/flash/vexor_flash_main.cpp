// vexor-flash: the update from the command line, with the window's core and serial link.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Console.h"
#include "ExitCodes.h"
#include "FlashOptions.h"
#include "FlashRun.h"
#include "OwnPath.h"
#include "PrintableText.h"
#include "ProgramArguments.h"
#include "Utf8Path.h"

namespace {

// The name the program goes by: a one-file flasher is often renamed for its device
// (rfid-update.exe), and its help and errors should say so.
std::string ProgramName(const char* argv0) {
  std::string name =
      vexor::Utf8FromPath(vexor::PathFromUtf8(vexor::OwnExecutablePath()).filename());
  if (name.empty() && argv0) name = std::filesystem::path(argv0).filename().string();
  return name.empty() ? "vexor-flash" : name;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexor::flash;
  const ConsoleOutput console;
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  // As UTF-8, the form every path takes inside the program (on Windows from the UTF-16 command
  // line: argv's ANSI code page lacks most of the world's letters).
  std::vector<std::string> arguments;
  for (vexor::ProgramArgument& argument : vexor::ProgramArguments(argc, argv)) {
    arguments.push_back(std::move(argument.utf8));
  }
  const ParsedFlashOptions parsed = ParseFlashOptions(arguments);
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
