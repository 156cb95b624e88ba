// The station windows' own texts (UTF-8), the same on Linux and Windows: the program's name, the
// operator's question, the question before a close that stops running updates, the binding
// step's button and word, and the usage.
#pragma once

namespace vexor::station_text {

inline constexpr char kProgram[] = "vexor-station";
inline constexpr char kOperatorPrompt[] = "Operator's name:";
// Asked when the window is closed while devices are being updated.
inline constexpr char kCloseWhileWorking[] = "Updates are running. Stop them and close?";
inline constexpr char kSaveBindings[] = "Save bindings";
inline constexpr char kBindingsSaved[] = "The bindings are saved.";
inline constexpr char kUsage[] = "usage: vexor-station [--operator NAME] [--bind] LINE.station";

}  // namespace vexor::station_text
