// Whom the flasher trusts to make the images it serves: the keys of every --trust file and of
// the file VEXOR_TRUSTED_KEYS names, and the release --expect-sha256 pins. None of them: no trust
// configured, and every image is served as it always was.
#pragma once

#include "FlashOptions.h"
#include "ImageTrust.h"

namespace vexor::flash {

// The environment variable naming a trusted-keys file (one public key a line, # comments).
inline constexpr const char* kTrustedKeysVariable = "VEXOR_TRUSTED_KEYS";

// Throws UntrustedImage (with no image), naming the key file that cannot be read or holds
// something other than public keys: a station told to trust must never fall back to trusting all.
ImageTrust LoadTrust(const FlashOptions& options);

}  // namespace vexor::flash
