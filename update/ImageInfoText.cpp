#include "ImageInfoText.h"

#include <cstdio>

#include "TextCodec.h"

namespace vexor {

std::string LeastBlockText(std::int64_t total) {
  const std::optional<std::int32_t> size = SmallestBlockSize(total);
  if (!size) {
    return "none: a region over " + std::to_string(kMaxRegionSize) +
           " bytes cannot be fetched whole (999 blocks of 0xFFF)";
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%03X", static_cast<unsigned>(*size));
  return std::string(hex) + " (" + std::to_string(*size) +
         " bytes: blocks 0 to 998 cover the region)";
}

std::string ImageInfoText(const std::string& path, const ImageInfo& info,
                          const std::string& sha256) {
  std::string text = "file:         " + path + " (" + std::to_string(info.fileSize) + " bytes)\n" +
                     "region start: " + std::to_string(info.regionStart) + "\n" +
                     "T:            " + std::to_string(info.total) + "\n" +
                     "L:            " + std::to_string(info.length) + "\n" +
                     "description:  " + DecodeCp1251(info.description) + "\n" +
                     "device name:  " + DecodeCp1251(info.deviceName) + "\n" +
                     "payload size: " + std::to_string(info.payloadSize) + "\n" +
                     "least block:  " + LeastBlockText(info.total) + "\n";
  if (!sha256.empty()) text += "SHA-256:      " + sha256 + " (of the region's T bytes)\n";
  return text;
}

}  // namespace vexor
