// A full disk played on a running program: its file size limit (RLIMIT_FSIZE) set from outside,
// so a write past it fails with "File too large" (the flasher ignores the signal such a write
// raises), and given back later.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace vexor::testing {

// The program `pid` may write files up to `bytes` long from now on; *old, when given, gets the
// limit it had. Wrap in ASSERT_NO_FATAL_FAILURE where the test cannot go on without it.
inline void LimitFileSize(pid_t pid, rlim_t bytes, rlimit* old = nullptr) {
  rlimit had{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, nullptr, &had), 0);
  const rlimit limit{bytes, had.rlim_max};
  ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
  if (old) *old = had;
}

// Gives the program `pid` back the limit LimitFileSize said it had.
inline void RestoreFileSize(pid_t pid, const rlimit& old) {
  ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &old, nullptr), 0);
}

}  // namespace vexor::testing
