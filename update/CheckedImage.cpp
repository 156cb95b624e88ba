#include "CheckedImage.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "Sha256.h"

namespace vexor {
namespace {

std::string RegionSha256(ImageRequestReader& file, const std::string& path, std::int32_t total) {
  Sha256 hash;
  std::array<std::uint8_t, 64 * 1024> chunk;
  for (std::int32_t done = 0; done < total;) {
    const auto want = static_cast<std::size_t>(std::min<std::int32_t>(total - done, chunk.size()));
    const std::int32_t got = file.ReadBlock(done, total, {chunk.data(), want});
    if (got != static_cast<std::int32_t>(want)) {
      throw std::runtime_error("cannot read '" + path + "': it changed while being read");
    }
    hash.Update({chunk.data(), want});
    done += got;
  }
  return hash.HexDigest();
}

}  // namespace

CheckedImage CheckImage(ImageRequestReader& file, const std::string& path) {
  CheckedImage checked;
  checked.path = path;
  checked.info = ReadImageInfo(file, path);
  checked.identity = file.Identity();
  checked.regionSha256 = RegionSha256(file, path, checked.info.total);
  return checked;
}

CheckedImage CheckImage(const std::string& path) {
  ImageRequestReader file(path);
  return CheckImage(file, path);
}

ImageChecker::ImageChecker(std::shared_ptr<const CheckedImage> first) : last_(std::move(first)) {}

std::shared_ptr<const CheckedImage> ImageChecker::Check(ImageRequestReader& file) {
  std::lock_guard lock(mutex_);
  if (last_->identity != file.Identity()) {
    last_ = std::make_shared<const CheckedImage>(CheckImage(file, last_->path));
  }
  return last_;
}

std::shared_ptr<const CheckedImage> ImageChecker::Last() {
  std::lock_guard lock(mutex_);
  return last_;
}

}  // namespace vexor
