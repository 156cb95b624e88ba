// vexor-station on Windows: the line station's window, opened with a station file:
//   vexor-station.exe [--operator NAME] [--bind] LINE.station
// A station file that cannot be used, an image that cannot be served or ports that cannot be
// watched are said in a box, and the program ends. Otherwise the window asks the operator's
// name (unless --operator gives it) and then takes every device that appears in a slot, until
// it is closed. --bind is the line engineer's step instead: each device plugged in binds the next
// unbound slot to its place in the USB tree, and "Save bindings" writes them into the file.
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "BuiltInTrust.h"
#include "OwnPath.h"
#include "ProgramArguments.h"
#include "Win32OperatorName.h"
#include "Win32StationForm.h"
#include "StationTexts.h"
#include "Win32WideText.h"

namespace {

// Exit statuses: 0 closed by the operator; 1 the station could not start; 2 no station file.
constexpr int kCannotStart = 1;
constexpr int kUsage = 2;

struct Command {
  std::string stationFile;
  std::string operatorName;  // empty: asked
  bool bind = false;
};

// The arguments as UTF-8, the form every path takes inside the program; none when they are not
// one station file, with --operator NAME or --bind before it or not.
std::optional<Command> CommandOf(const std::vector<vexor::ProgramArgument>& arguments) {
  Command command;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i].utf8;
    if (argument == "--operator" && i + 1 < arguments.size() && command.operatorName.empty()) {
      command.operatorName = arguments[++i].utf8;
    } else if (argument == "--bind" && !command.bind) {
      command.bind = true;
    } else if (command.stationFile.empty() && !argument.empty() && argument[0] != '-') {
      command.stationFile = argument;
    } else {
      return std::nullopt;
    }
  }
  if (command.stationFile.empty()) return std::nullopt;
  return command;
}

int RunMessageLoop() {
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace vexor::win32;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  const std::optional<Command> command = CommandOf(vexor::ProgramArguments(argc, argv));
  if (!command) {
    ::MessageBoxW(nullptr, WideFromUtf8(vexor::station_text::kUsage).c_str(),
                  WideFromUtf8(vexor::station_text::kProgram).c_str(), MB_OK | MB_ICONINFORMATION);
    return kUsage;
  }
  StationWindow window;
  // A one-file station built with trusted keys serves only images they signed.
  window.Controller().TrustBuiltIn(vexor::BuiltInImageTrust());
  const std::string fault = window.Open(command->stationFile, vexor::OwnExecutablePath());
  if (!fault.empty()) {
    window.ShowError(fault);
    return kCannotStart;
  }
  window.Show(SW_SHOWNORMAL);
  std::optional<std::string> operatorName = command->operatorName;
  if (command->bind) {
    window.StartBinding();  // no unit is updated: no operator asked
  } else if (operatorName->empty()) {
    operatorName = AskOperatorName(window.Handle());
    if (!operatorName) return 0;  // no operator, no station
  }
  if (const std::string watchFault = window.Start(*operatorName); !watchFault.empty()) {
    window.ShowError(watchFault);
    return kCannotStart;
  }
  return RunMessageLoop();
}
