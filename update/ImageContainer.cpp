/*
 * Picks the image file and reads the region at its end by counting back from the file's size. That
 * size is taken once, when the reader is built, and later positions are derived from it: the
 * trailer's two integers give the description's length and the region's start. Callers ask for the
 * total first and pass it back into the block reads, as the reader does not keep it. Missing bytes
 * show up as nullopt or a smaller count, which the caller has to check.
 */
#include "ImageContainer.h"

#include <algorithm>

#include "TextCodec.h"
#include "Texts.h"

namespace vexor {

ImageSelection SelectImage(int argc, const char* const* argv) {
  ImageSelection selection;
  selection.ImageParam = argc > 1 ? 1 : 0;
  selection.ImageFileName = selection.ImageParam == 1 ? std::string(argv[1]) : OwnExecutablePath();
  return selection;
}

bool ImageExists(const std::string& path) {
  return IsExistingFile(path);
}

std::string_view DeviceName(std::string_view description) {
  const std::size_t blank = description.find(' ');
  // "AB12 rev 3" gives "AB12", while "AB12" alone gives an empty view. The result points into the
  // caller's text and must not outlive it.
  return blank == std::string_view::npos ? std::string_view{} : description.substr(0, blank);
}

std::string StartupCaption(const std::string& path) {
  ImageRequestReader file(path);
  if (!file.IsOpen()) {
    // The caption is Windows-1251 text; the path comes in the file system's encoding (UTF-8).
    return std::string(texts::kErrorOpenFile) + "\"" + EncodeCp1251(path) + "\"";
  }
  // The caption shows at most 120 bytes; any other length (negative included) shows one byte.
  std::int32_t length = file.ReadDescriptionLength().value_or(0);
  if (length > 120 || length < 0) length = 1;
  // The text is counted back from the trailer, so a length replaced by 1 shows the byte just
  // before the trailer, not the description's first.
  return file.ReadTextBeforeTrailer(length);
}

// file_ is declared before size_, so it is already constructed when its size is asked for.
ImageRequestReader::ImageRequestReader(const std::string& path)
    : file_(path), size_(file_.Size()) {}

void ImageRequestReader::Close() {
  file_.Close();
}

std::optional<std::int32_t> ImageRequestReader::ReadInt32FromEnd(std::int64_t back) {
  std::uint8_t bytes[4];
  if (file_.ReadAt(size_ - back, bytes) != 4) return std::nullopt;
  // Lowest byte first: 15 00 00 00 (hex) gives 21 and FF FF FF FF gives -1. Each byte is widened
  // to unsigned before the shift, so a high top byte never shifts into the sign bit of an int.
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::optional<std::int32_t> ImageRequestReader::ReadTotal() {
  return ReadInt32FromEnd(4);
}

std::int32_t ImageRequestReader::ReadBlock(std::int32_t offset, std::int32_t total,
                                           std::span<std::uint8_t> out) {
  std::int64_t regionStart = size_ - total;
  // In a file of 1000 bytes with a total of 300, offset 42 reads from byte 742. The region ends
  // with the file, so only the lower bounds need a test.
  std::int64_t position = regionStart + offset;
  if (offset < 0 || regionStart < 0) return 0;
  return static_cast<std::int32_t>(file_.ReadAt(position, out));
}

std::optional<std::int32_t> ImageRequestReader::ReadDescriptionLength() {
  return ReadInt32FromEnd(8);
}

std::string ImageRequestReader::ReadDescription() {
  return ReadTextBeforeTrailer(ReadDescriptionLength().value_or(0));
}

std::int64_t ImageRequestReader::ReadBeforeRegion(std::int32_t total,
                                                 std::span<std::uint8_t> out) {
  const std::int64_t regionStart = size_ - total;
  if (total < 0 || regionStart < 0) return 0;
  // With the region starting at byte 50 and room for 100 bytes, count is 50: bytes 0 to 49 fill
  // the first half of out and the rest stays untouched.
  const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), regionStart);
  return file_.ReadAt(regionStart - count, out.first(static_cast<std::size_t>(count)));
}

std::string ImageRequestReader::ReadTextBeforeTrailer(std::int64_t length) {
  // A file under 8 bytes has no room for text; without the floor at 0 the clamp below would get an
  // upper bound under its lower one.
  std::int64_t available = std::max<std::int64_t>(size_ - 8, 0);
  length = std::clamp<std::int64_t>(length, 0, available);
  std::string text(static_cast<std::size_t>(length), '\0');
  std::int64_t got = file_.ReadAt(
      size_ - 8 - length, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  // Drops the zero filler left when fewer bytes arrive than were asked for.
  text.resize(static_cast<std::size_t>(got));
  return text;
}

}  // namespace vexor
