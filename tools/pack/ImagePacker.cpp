#include "ImagePacker.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "FileWrite.h"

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

void Pack(const PackRequest& request) {
  if (std::string problem = DescriptionProblem(request.description); !problem.empty()) {
    throw std::runtime_error(problem);
  }
  std::vector<char> out;
  if (request.basePath) out = ReadWholeFile(*request.basePath);
  std::vector<char> payload = ReadWholeFile(request.payloadPath);
  std::size_t total = payload.size() + request.description.size() + 8;
  if (total > static_cast<std::size_t>(INT32_MAX)) {
    throw std::runtime_error("payload '" + request.payloadPath + "' is too large for an image");
  }
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), request.description.begin(), request.description.end());
  AppendInt32(out, static_cast<std::uint32_t>(request.description.size()));
  AppendInt32(out, static_cast<std::uint32_t>(total));
  WriteFileAtomically(request.outputPath, out, request.basePath);
}

}  // namespace vexor::pack
