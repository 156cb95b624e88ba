// The Windows station window's own texts (UTF-8): its title, the operator's question and the
// question before a close that stops running updates.
#pragma once

namespace vexor::win32::station_text {

inline constexpr char kProgram[] = "vexor-station";
inline constexpr char kOperatorTitle[] = "vexor-station: operator";
inline constexpr char kOperatorPrompt[] = "Your name, for the records of this session:";
inline constexpr char kCloseTitle[] = "vexor-station";
// Said when the window is closed while devices are being updated.
inline constexpr char kCloseWhileWorking[] =
    "Devices are being updated. Stop them and close?\n\n"
    "Each stopped device gets its record and must be updated again.";
inline constexpr char kUsage[] = "usage: vexor-station LINE.station";

}  // namespace vexor::win32::station_text
