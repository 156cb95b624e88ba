// Whom the flasher trusts to make the images it serves: the keys of every --trust file and of
// the file VEXOR_TRUSTED_KEYS names, and the release --expect-sha256 pins. None of them: no trust
// configured, and every image is served as it always was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CheckedImage.h"
#include "FlashOptions.h"
#include "ImageTrust.h"

namespace vexor::flash {

// The environment variable naming a trusted-keys file (one public key a line, # comments).
inline constexpr const char* kTrustedKeysVariable = "VEXOR_TRUSTED_KEYS";

// Throws UntrustedImage (with no image), naming the key file that cannot be read or holds
// something other than public keys: a station told to trust must never fall back to trusting all.
ImageTrust LoadTrust(const FlashOptions& options);
// The same for a station told by a file: the keys of `files` (named in faults as `whence` says,
// "trust in line3.station"), of VEXOR_TRUSTED_KEYS, and the pinned release.
ImageTrust LoadTrust(const std::vector<std::string>& files, const std::string& whence,
                     const std::optional<std::string>& expectSha256);

// The check every version of the image served must pass (ImageChecker): none when no trust is
// configured.
TrustCheck TrustCheckOf(const ImageTrust& trust);

}  // namespace vexor::flash
