// Setting the process's environment for a test, the POSIX way; what std::getenv reads.
#pragma once

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace vexor::testing {

inline void SetEnvironmentVariable(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) throw std::runtime_error("setenv failed");
}

inline void UnsetEnvironmentVariable(const char* name) {
  if (::unsetenv(name) != 0) throw std::runtime_error("unsetenv failed");
}

}  // namespace vexor::testing
