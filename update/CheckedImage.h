// One version of the image file as checked before it is served: which version it is, what its
// trailer holds and the SHA-256 of its region. A record names the version its device was served,
// so each update takes the check of the file its first block request found.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ImageContainer.h"
#include "ImageInfo.h"

namespace vexor {

struct CheckedImage {
  std::string path;
  FileIdentity identity;
  ImageInfo info;
  std::string regionSha256;  // of the region's T bytes, hexadecimal
};

// Reads the trailer of the file open in `file` and hashes its region through the same handle.
// Throws std::runtime_error, naming the file and the reason, as ReadImageInfo does.
CheckedImage CheckImage(ImageRequestReader& file, const std::string& path);
// The same, opening path.
CheckedImage CheckImage(const std::string& path);

// The checks of one image path, shared by every update that serves it (any thread): a version of
// the file is checked once, when it is first met, not at every request.
class ImageChecker {
 public:
  // `first` (not null): the check made before the updates start, the version most devices get.
  explicit ImageChecker(std::shared_ptr<const CheckedImage> first);

  // The check of the version open in `file`: the last one's when it is the same version.
  // Throws as CheckImage does.
  std::shared_ptr<const CheckedImage> Check(ImageRequestReader& file);
  // The version checked last.
  std::shared_ptr<const CheckedImage> Last();

 private:
  std::mutex mutex_;
  std::shared_ptr<const CheckedImage> last_;
};

}  // namespace vexor
