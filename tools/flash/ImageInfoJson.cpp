/*
 * Builds the JSON in one expression from an already checked image. Besides copying and decoding
 * its fields, it searches for the least block from the region's total and payload size.
 */
#include "ImageInfoJson.h"

#include <nlohmann/json.hpp>

#include "BlockReach.h"
#include "ImageInfoText.h"
#include "TextCodec.h"

namespace vexor::flash {

std::string ImageInfoJson(const CheckedImage& image) {
  using Json = nlohmann::ordered_json;
  const ImageInfo& info = image.info;
  // Without a result, least_block_size is null; least_block gets its text from LeastBlockText
  // either way.
  const std::optional<LeastBlock> least = FindLeastBlock(info.total, info.payloadSize);
  // The ordered type prints keys as listed here; plain nlohmann::json would sort them.
  const Json json = {
      {"file", image.path},
      {"file_bytes", info.fileSize},
      {"region_start", info.regionStart},
      {"region_bytes", info.total},
      {"description_bytes", info.length},
      {"description", DecodeCp1251(info.description)},
      {"device_name", DecodeCp1251(info.deviceName)},
      {"payload_bytes", info.payloadSize},
      {"least_block_size", least ? Json(least->size) : Json(nullptr)},
      {"least_block", LeastBlockText(info)},
      {"region_sha256", image.regionSha256},
      {"signature", SignatureText(image)},
  };
  // A path need not be UTF-8.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vexor::flash
