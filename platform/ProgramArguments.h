// The command line as the user typed it. On POSIX systems the arguments are the terminal's bytes
// (UTF-8 on a UTF-8 terminal). Windows keeps the command line in UTF-16 and hands argv over in
// the ANSI code page, which turns whatever that code page lacks into '?': the UTF-8 form is made
// from the UTF-16 line instead.
#pragma once

#include <string>
#include <vector>

namespace vexor {

struct ProgramArgument {
  std::string utf8;   // the argument as UTF-8 text: the form a path takes inside the program
  std::string bytes;  // the bytes argv holds (on Windows, in the ANSI code page)
};

// argv[1] to argv[argc - 1]. Call from the main thread.
std::vector<ProgramArgument> ProgramArguments(int argc, char** argv);

}  // namespace vexor
