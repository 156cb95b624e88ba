// An environment variable set (or unset) for the life of an object, the old value put back after.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "EnvironmentVariable.h"

namespace vexor::testing {

class ScopedEnv {
 public:
  // nullopt unsets the variable.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      SetEnvironmentVariable(name, *value);
    } else {
      UnsetEnvironmentVariable(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      SetEnvironmentVariable(name_, *old_);
    } else {
      UnsetEnvironmentVariable(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace vexor::testing
