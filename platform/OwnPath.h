// Where the running program's own file is: by default it carries the image.
#pragma once

#include <string>

namespace vexor {

// The full path of the running executable as the system knows it (not argv[0], which may be a
// bare name found on PATH); empty when the system cannot tell.
std::string OwnExecutablePath();

}  // namespace vexor
