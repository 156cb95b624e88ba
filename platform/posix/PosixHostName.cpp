/*
 * Gives the machine's name, or an empty string when gethostname() fails.
 */
#include <unistd.h>

#include <climits>

#include "HostName.h"

namespace vexor {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace vexor
