/*
 * Lists the arguments after the program's name, giving each argv string twice per entry.
 */
#include "ProgramArguments.h"

namespace vexor {

std::vector<ProgramArgument> ProgramArguments(int argc, char** argv) {
  std::vector<ProgramArgument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back({argv[i], argv[i]});
  return arguments;
}

}  // namespace vexor
