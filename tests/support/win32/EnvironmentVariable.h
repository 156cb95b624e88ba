// Setting the process's environment for a test, through the C runtime: what std::getenv reads
// (SetEnvironmentVariableA would not reach it).
#pragma once

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace vexor::testing {

// The runtime holds no empty variables ("NAME=" removes one), so a test cannot set one here.
inline void SetEnvironmentVariable(const char* name, const std::string& value) {
  if (value.empty()) throw std::invalid_argument(std::string(name) + " cannot be set empty");
  if (::_putenv_s(name, value.c_str()) != 0) throw std::runtime_error("_putenv_s failed");
}

inline void UnsetEnvironmentVariable(const char* name) {
  if (::_putenv_s(name, "") != 0) throw std::runtime_error("_putenv_s failed");
}

}  // namespace vexor::testing
