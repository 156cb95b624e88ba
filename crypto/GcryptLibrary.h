// libgcrypt's one-time set-up, made before the first call into it from any thread.
#pragma once

namespace vexor {

// Initialises libgcrypt once per process (later calls return at once); throws
// std::runtime_error when the library linked is older than the one built against.
void EnsureGcryptReady();

}  // namespace vexor
