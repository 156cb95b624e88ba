// Whom a station trusts to make the images it serves: keys (from --trust, a trusted-keys file or
// the list built into a one-file window) and, without keys, the SHA-256 of the one release it
// may serve. Trust comes from outside the image; with none configured every image is served.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CheckedImage.h"
#include "Ed25519.h"

namespace vexor {

struct ImageTrust {
  // Keys were given (a list that turned out empty trusts no signer): only an image signed by
  // one of `keys` is served.
  bool signerChecked = false;
  std::vector<Ed25519PublicKey> keys;
  std::optional<std::string> expectedSha256;  // the region's hash must be this (lower case)

  bool Configured() const { return signerChecked || expectedSha256.has_value(); }
  // Adds keys, marking the signer as checked.
  void Trust(const std::vector<Ed25519PublicKey>& more) {
    signerChecked = true;
    keys.insert(keys.end(), more.begin(), more.end());
  }
};

// An image (or a trust setting) the station must not serve from; what() says why in one line,
// naming the image or key file.
class UntrustedImage : public std::runtime_error {
 public:
  // image: the refused image's check; null when the trust itself could not be set up.
  UntrustedImage(const std::string& why, std::shared_ptr<const CheckedImage> image = nullptr)
      : std::runtime_error(why), image_(std::move(image)) {}
  const std::shared_ptr<const CheckedImage>& Image() const { return image_; }

 private:
  std::shared_ptr<const CheckedImage> image_;
};

// Why `image` must not be served under `trust` (naming its file); "" when it may be.
std::string TrustRefusal(const CheckedImage& image, const ImageTrust& trust);

// The same as an exception: throws UntrustedImage carrying the image.
void RequireTrusted(std::shared_ptr<const CheckedImage> image, const ImageTrust& trust);

// A --expect-sha256 value as the records spell hashes: 64 hexadecimal digits, lower case.
// Throws std::runtime_error for anything else.
std::string ExpectedSha256(const std::string& text);

}  // namespace vexor
