/*
 * Words an already parsed ImageInfo as aligned lines for a terminal. The least-block line is the
 * involved one: it first rules out regions too large for the block numbering, then searches for a
 * size, and its wording depends on how far that size reaches. The overload for a checked image
 * builds on the plain one and adds the signature line. The numbers are printed as passed in, with
 * no checks of their own.
 */
#include "ImageInfoText.h"

#include "BlockReach.h"
#include "PrintableText.h"

namespace vexor {

namespace {

std::string RequestsText(const LeastBlock& least) {
  // fullBlocks is a count while block numbers start at 0, so 999 full blocks read as "blocks 0 to
  // 998".
  std::string text = "blocks 0 to " + std::to_string(least.reach.fullBlocks - 1);
  if (least.reach.last) {
    text += " and a last request of " + BlockSizeText(least.reach.last->size) + " bytes";
  }
  return text;
}

}  // namespace

std::string LeastBlockText(const ImageInfo& info) {
  if (!SmallestBlockSize(info.total)) {
    return "none: a region over " + std::to_string(kMaxRegionSize) +
           " bytes cannot be fetched whole (999 blocks of 0xFFF)";
  }
  // Passing the size limit above does not settle the matter: that test only divides the total by
  // 999, and the search can still come back empty.
  const std::optional<LeastBlock> least = FindLeastBlock(info.total, info.payloadSize);
  if (!least) {
    return "none: no block size reaches the payload's end (byte " +
           std::to_string(info.payloadSize) + " of " + std::to_string(info.total) + ")";
  }
  const std::string size =
      BlockSizeText(least->size) + " (" + std::to_string(least->size) + " bytes: ";
  if (least->reach.end == info.total) return size + RequestsText(*least) + " cover the region)";
  // With a total of 1000, a payload of 900 and a reach ending at 950, this says the payload and 50
  // of the 100 bytes after it are covered.
  return size + RequestsText(*least) + " cover the payload and " +
         std::to_string(least->reach.end - info.payloadSize) + " of the " +
         std::to_string(info.total - info.payloadSize) +
         " bytes after it; no block size reaches the region's end)";
}

std::string ImageInfoText(const std::string& path, const ImageInfo& info,
                          const std::string& sha256) {
  // The path and the description come from outside: escaped for the terminal.
  std::string text = "file:         " + EscapeControls(path) + " (" +
                     std::to_string(info.fileSize) + " bytes)\n" +
                     "region start: " + std::to_string(info.regionStart) + "\n" +
                     "T:            " + std::to_string(info.total) + "\n" +
                     "L:            " + std::to_string(info.length) + "\n" +
                     "description:  " + PrintableText(info.description) + "\n" +
                     "device name:  " + PrintableText(info.deviceName) + "\n" +
                     "payload size: " + std::to_string(info.payloadSize) + "\n" +
                     "least block:  " + LeastBlockText(info) + "\n";
  // An empty hash means none was computed, so the line is left out rather than printed blank.
  if (!sha256.empty()) text += "SHA-256:      " + sha256 + " (of the region's T bytes)\n";
  return text;
}

std::string ImageInfoText(const CheckedImage& image) {
  return ImageInfoText(image.path, image.info, image.regionSha256) +
         "signature:    " + SignatureText(image) + "\n";
}

}  // namespace vexor
