/*
 * Gathers public keys from the option files and then the environment's file into one ImageTrust,
 * and wraps that in a check to run on an image. One bad key file ends loading with an exception,
 * so a partly filled trust is never returned.
 */
#include "StationTrust.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "KeyText.h"

namespace vexor::flash {
namespace {

void TrustFile(ImageTrust& trust, const std::string& path, const std::string& whence) {
  try {
    trust.Trust(ReadPublicKeys(path));
  } catch (const std::exception& error) {
    throw UntrustedImage("trusted keys (" + whence + "): " + error.what() +
                         "; no image is served without the keys it was told to trust");
  }
}

}  // namespace

ImageTrust LoadTrust(const FlashOptions& options) {
  return LoadTrust(options.trust, "--trust", options.expectSha256);
}

ImageTrust LoadTrust(const std::vector<std::string>& files, const std::string& whence,
                     const std::optional<std::string>& expectSha256) {
  ImageTrust trust;
  trust.expectedSha256 = expectSha256;
  for (const std::string& path : files) TrustFile(trust, path, whence);
  const char* file = std::getenv(kTrustedKeysVariable);
  // A variable set to nothing counts as unset.
  if (file != nullptr && *file != '\0') TrustFile(trust, file, kTrustedKeysVariable);
  return trust;
}

TrustCheck TrustCheckOf(const ImageTrust& trust) {
  if (!trust.Configured()) return {};
  // The lambda holds its own copy of the trust, so the caller's may go away first.
  return [trust](std::shared_ptr<const CheckedImage> image) {
    RequireTrusted(std::move(image), trust);
  };
}

}  // namespace vexor::flash
