// One version of the image file as checked before it is served: which version it is, what its
// trailer holds and the SHA-256 of its region. A record names the version its device was served,
// so each update takes the check of the file its first block request found.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Ed25519.h"
#include "ImageContainer.h"
#include "ImageInfo.h"

namespace vexor {

// What the bytes before the region say of who made it.
enum class SignatureState {
  Unsigned,      // no signature block
  Valid,         // a block whose signature is its signer's over exactly this region
  Mismatch,      // a block whose signature does not fit this region
  CutShort,      // a block's magic, but fewer bytes than a block before the region
  OtherVersion,  // a block of a version this program does not read
};

struct CheckedImage {
  std::string path;
  FileIdentity identity;
  ImageInfo info;
  std::string regionSha256;  // of the region's T bytes, hexadecimal
  SignatureState signature = SignatureState::Unsigned;
  // The key the block names (Valid or Mismatch); only a Valid one signed this region.
  std::optional<Ed25519PublicKey> signer;
};

// "signed by <fingerprint>: valid", "signature does not match", "unsigned", ...: one line for
// --info and the records' readers.
std::string SignatureText(const CheckedImage& image);

// Reads the trailer of the file open in `file`, hashes its region and checks the signature
// block before it, all through the same handle. Throws std::runtime_error, naming the file and the reason, as ReadImageInfo does.
CheckedImage CheckImage(ImageRequestReader& file, const std::string& path);
// The same, opening path.
CheckedImage CheckImage(const std::string& path);

// Whether a checked image may be served (ImageTrust.h): throws when it may not.
using TrustCheck = std::function<void(std::shared_ptr<const CheckedImage>)>;

// The checks of one image path, shared by every update that serves it (any thread): a version of
// the file is checked once, when it is first met, not at every request.
class ImageChecker {
 public:
  // `first` (not null): the check made before the updates start, the version most devices get.
  // `trust`, when given, is asked of every new version before any device gets it.
  explicit ImageChecker(std::shared_ptr<const CheckedImage> first, TrustCheck trust = {});

  // The check of the version open in `file`: the last one's when it is the same version.
  // Throws as CheckImage does, or what `trust` throws for a version it refuses (which is checked
  // again when the next update meets it).
  std::shared_ptr<const CheckedImage> Check(ImageRequestReader& file);
  // The version checked last.
  std::shared_ptr<const CheckedImage> Last();

 private:
  std::mutex mutex_;
  std::shared_ptr<const CheckedImage> last_;
  TrustCheck trust_;
};

}  // namespace vexor
