/*
 * Builds the whole output in memory and writes it once at the end, so a refusal or a failed read
 * or signing leaves the output path untouched. The region is assembled separately from the base
 * bytes because the size limit and the signature concern the region alone.
 */
#include "ImagePacker.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "FileWrite.h"
#include "Ed25519.h"
#include "ImageInfo.h"
#include "KeyText.h"
#include "SignatureBlock.h"

namespace vexor::pack {
namespace {

void AppendInt32(std::vector<char>& out, std::uint32_t value) {
  // Lowest byte first whatever the host's order: 300 (0x12C) becomes 2C 01 00 00.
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
  // Without a base, out stays empty and the file starts with the signature block or the payload.
  if (request.basePath) out = ReadWholeFile(*request.basePath);
  std::vector<char> payload = ReadWholeFile(request.payloadPath);
  // The 8 is the two trailing integers: a 1000-byte payload with a 20-byte description makes 1028.
  std::size_t total = payload.size() + request.description.size() + 8;
  // A larger region packs without complaint but cannot be fetched whole: the device would be
  // left with the first part of its firmware.
  if (total > static_cast<std::size_t>(kMaxRegionSize)) {
    throw RegionTooLarge("payload '" + request.payloadPath + "' makes a region of " +
                         std::to_string(total) + " bytes; the device can fetch at most " +
                         std::to_string(kMaxRegionSize) +
                         " (999 blocks of 0xFFF bytes, block 999 being the identity record)");
  }
  std::vector<char> region = std::move(payload);
  // Taken before the description is appended, since region keeps growing from here.
  const std::size_t payloadSize = region.size();
  region.insert(region.end(), request.description.begin(), request.description.end());
  AppendInt32(region, static_cast<std::uint32_t>(request.description.size()));
  AppendInt32(region, static_cast<std::uint32_t>(total));
  PackSummary summary{payloadSize, static_cast<std::int64_t>(total), ""};
  if (request.signingKeyPath) {
    const Ed25519Secret secret = ReadPrivateKey(*request.signingKeyPath);
    SignatureBlock block;
    block.signer = Ed25519PublicKeyOf(secret);
    // Signing must follow both AppendInt32 calls: the signature covers the two lengths as well, so
    // changing region afterwards would invalidate it.
    block.signature = SignEd25519(
        secret, {reinterpret_cast<const std::uint8_t*>(region.data()), region.size()});
    const std::string bytes = SignatureBlockBytes(block);
    out.insert(out.end(), bytes.begin(), bytes.end());
    summary.signer = KeyFingerprint(block.signer);
  }
  // The region goes last, which leaves T in the file's final four bytes, signed or not.
  out.insert(out.end(), region.begin(), region.end());
  WriteFileAtomically(request.outputPath, out, request.basePath);
  return summary;
}

}  // namespace vexor::pack
