// The Windows station window's own texts (UTF-8): its name, the operator's question, the
// question before a close that stops running updates, the binding step's button and word, and
// its usage. The same words as the Qt
// station window's.
#pragma once

namespace vexor::win32::station_text {

inline constexpr char kProgram[] = "vexor-station";
inline constexpr char kOperatorPrompt[] = "Operator's name:";
// Asked when the window is closed while devices are being updated.
inline constexpr char kCloseWhileWorking[] = "Updates are running. Stop them and close?";
inline constexpr char kSaveBindings[] = "Save bindings";
inline constexpr char kBindingsSaved[] = "The bindings are saved.";
inline constexpr char kUsage[] = "usage: vexor-station [--operator NAME] [--bind] LINE.station";

}  // namespace vexor::win32::station_text
