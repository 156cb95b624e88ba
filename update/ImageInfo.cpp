#include "ImageInfo.h"

#include <stdexcept>
#include <string_view>

#include "ImageContainer.h"

namespace vexor {
namespace {

constexpr std::string_view kPackHint =
    "A firmware file is packed into an image with: vexor-pack --payload FIRMWARE --description "
    "TEXT -o IMAGE";

}  // namespace

std::optional<std::int32_t> SmallestBlockSize(std::int64_t total) {
  if (total <= 0 || total > kMaxRegionSize) return std::nullopt;
  return static_cast<std::int32_t>((total + 998) / 999);
}

ImageInfo ReadImageInfo(const std::string& path) {
  ImageRequestReader file(path);
  return ReadImageInfo(file, path);
}

ImageInfo ReadImageInfo(ImageRequestReader& file, const std::string& path) {
  if (!file.IsOpen()) {
    throw std::runtime_error("cannot read '" + path +
                             "': " + ImageFile::ErrorText(file.OpenError()));
  }
  ImageInfo info;
  info.fileSize = file.FileSize();
  std::optional<std::int32_t> total = file.ReadTotal();
  std::optional<std::int32_t> length = file.ReadDescriptionLength();
  if (!total || !length) {
    throw std::runtime_error("'" + path + "' is too short to carry an image trailer. " +
                             std::string(kPackHint));
  }
  info.total = *total;
  info.length = *length;
  // The usual cause is a firmware file given as it comes from the build, not packed: say so,
  // and how to pack it. The trailer's numbers are then whatever the firmware's last bytes
  // were (negative ones too): they would only mislead.
  auto bad = [&](const std::string& why) {
    throw std::runtime_error(
        "'" + path + "': no image appended (the last 8 bytes do not describe a region: " + why +
        "). " + std::string(kPackHint));
  };
  if (info.total < 8) bad("the region size T is below 8");
  if (info.total > info.fileSize) bad("the region size T is larger than the file");
  if (info.length < 0) bad("the description length L is negative");
  if (info.length > info.total - 8) bad("the description length L does not fit the region");
  info.regionStart = info.fileSize - info.total;
  info.description = file.ReadDescription();
  info.deviceName = std::string(DeviceName(info.description));
  info.payloadSize = info.total - info.length - 8;
  return info;
}

}  // namespace vexor
