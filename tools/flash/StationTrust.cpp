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
  ImageTrust trust;
  trust.expectedSha256 = options.expectSha256;
  for (const std::string& path : options.trust) TrustFile(trust, path, "--trust");
  const char* file = std::getenv(kTrustedKeysVariable);
  if (file != nullptr && *file != '\0') TrustFile(trust, file, kTrustedKeysVariable);
  return trust;
}

}  // namespace vexor::flash
