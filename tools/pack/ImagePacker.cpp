#include "ImagePacker.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "FileWrite.h"
#include "ImageInfo.h"

namespace vexor::pack {
namespace {

void AppendInt32(std::vector<char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

std::string DescriptionProblem(const std::string& description) {
  if (description.find_first_of("\r\n") != std::string::npos) {
    return "the description must be one line: it holds a CR or LF";
  }
  return {};
}

PackSummary Pack(const PackRequest& request) {
  if (std::string problem = DescriptionProblem(request.description); !problem.empty()) {
    throw std::runtime_error(problem);
  }
  std::vector<char> out;
  if (request.basePath) out = ReadWholeFile(*request.basePath);
  std::vector<char> payload = ReadWholeFile(request.payloadPath);
  std::size_t total = payload.size() + request.description.size() + 8;
  // A larger region packs without complaint but cannot be fetched whole: the device would be
  // left with the first part of its firmware.
  if (total > static_cast<std::size_t>(kMaxRegionSize)) {
    throw RegionTooLarge("payload '" + request.payloadPath + "' makes a region of " +
                         std::to_string(total) + " bytes; the device can fetch at most " +
                         std::to_string(kMaxRegionSize) +
                         " (999 blocks of 0xFFF bytes, block 999 being the identity record)");
  }
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), request.description.begin(), request.description.end());
  AppendInt32(out, static_cast<std::uint32_t>(request.description.size()));
  AppendInt32(out, static_cast<std::uint32_t>(total));
  WriteFileAtomically(request.outputPath, out, request.basePath);
  return {payload.size(), static_cast<std::int64_t>(total)};
}

}  // namespace vexor::pack
