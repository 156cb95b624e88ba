// Text from outside made safe for a terminal and a log: the device's lines, port names, file
// paths, descriptions. Every control character is written as \xNN, so a name or a line of noise
// can neither move the cursor, clear the screen, recolour the terminal nor put control
// characters into a log file. Both programs print every outside text through here.
#pragma once

#include <string>
#include <string_view>

namespace vexor {

// Text already in the terminal's encoding (UTF-8: a path, a port name) with every control
// character (below a blank, and DEL) written as \xNN.
std::string EscapeControls(std::string_view utf8);

// A device line (or any Windows-1251 text) for people: decoded to UTF-8, then escaped as above.
std::string PrintableText(std::string_view cp1251);

}  // namespace vexor
