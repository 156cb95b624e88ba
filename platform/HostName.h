// The machine's own name, for records that say which station did the work.
#pragma once

#include <string>

namespace vexor {

// The host name as the system gives it (POSIX: gethostname; Windows: the computer's DNS host
// name, else its NetBIOS name); empty when the system cannot say.
std::string HostName();

}  // namespace vexor
