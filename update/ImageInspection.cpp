/*
 * Opens a file, reads the two trailer integers and returns the image's layout only once they prove
 * consistent with the file's size. Failures leave as std::runtime_error, so a returned ImageInfo
 * has been through the checks in full. The description is read after them, when its length is
 * known to fit inside the region.
 */
#include "ImageInspection.h"

#include <stdexcept>

#include "ImageContainer.h"

namespace vexor {

ImageInfo InspectImage(const std::string& path) {
  ImageRequestReader file(path);
  if (!file.IsOpen()) {
    throw std::runtime_error("cannot read '" + path +
                             "': " + ImageFile::ErrorText(file.OpenError()));
  }
  ImageInfo info;
  info.fileSize = file.FileSize();
  std::optional<std::int32_t> total = file.ReadTotal();
  std::optional<std::int32_t> length = file.ReadDescriptionLength();
  if (!total || !length) {
    throw std::runtime_error("'" + path + "' is too short to carry an image trailer");
  }
  info.total = *total;
  info.length = *length;
  auto bad = [&](const std::string& why) {
    throw std::runtime_error("'" + path + "' carries no valid image: " + why + " (T = " +
                             std::to_string(info.total) + ", L = " + std::to_string(info.length) +
                             ", file size " + std::to_string(info.fileSize) + ")");
  };
  if (info.total < 8) bad("the region size T is below 8");
  if (info.total > info.fileSize) bad("the region size T is larger than the file");
  if (info.length < 0) bad("the description length L is negative");
  // The order matters: T is at least 8 by now, so the subtraction cannot go negative. With T =
  // 100, L may be up to 92, which leaves an empty payload.
  if (info.length > info.total - 8) bad("the description length L does not fit the region");
  info.regionStart = info.fileSize - info.total;
  info.description = file.ReadDescription();
  info.deviceName = std::string(DeviceName(info.description));
  // The 8 bytes are the L and T fields: T = 1000 and L = 20 leave a payload of 972.
  info.payloadSize = info.total - info.length - 8;
  return info;
}

}  // namespace vexor
