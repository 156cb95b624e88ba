// The image file and the region appended to its end:
//
//   ... | payload | description (L bytes) | L (int32 LE) | T (int32 LE) |
//         <-------------------------- T bytes ------------------------->
//
// Every read opens the file anew, read-only, and closes it before returning, so the file may be
// replaced between requests and the program never holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ImageFile.h"
#include "OwnPath.h"

namespace vexor {

// Which file holds the image: parameter 1 (the first argument) when there is one, otherwise
// parameter 0, the running program's own executable.
struct ImageSelection {
  int ImageParam = 0;
  std::string ImageFileName;
};
ImageSelection SelectImage(int argc, const char* const* argv);

// The caption shown at start-up: the description text (one byte of it when L is over 120 or
// negative), or "Error open file \"PATH\"" when the file cannot be opened. Windows-1251 bytes.
std::string StartupCaption(const std::string& path);

// The device's model name: the description text before its first blank; empty when the text
// has no blank. It opens the identity record.
std::string_view DeviceName(std::string_view description);

// True when path names an existing file that is not a directory.
bool ImageExists(const std::string& path);

// One open, read-only handle for the reads of one block request. Closed on destruction.
// Also the start-up read and the checks of vexor-pack, the flasher and the simulator.
class ImageRequestReader {
 public:
  explicit ImageRequestReader(const std::string& path);
  ImageRequestReader(const ImageRequestReader&) = delete;
  ImageRequestReader& operator=(const ImageRequestReader&) = delete;

  bool IsOpen() const { return file_.IsOpen(); }
  // The system's error code of a failed open (see ImageFile), 0 when open.
  int OpenError() const { return file_.OpenError(); }

  // T, from the last four bytes; nullopt when the file is not open or too short.
  std::optional<std::int32_t> ReadTotal();

  // Reads up to out.size() bytes at region start + offset, the region being the last `total`
  // bytes of the file. A position before the region's start or before the file's start reads
  // nothing, so no byte from outside the region is ever returned. Returns the bytes read.
  std::int32_t ReadBlock(std::int32_t offset, std::int32_t total, std::span<std::uint8_t> out);

  // The whole description text (L bytes before the trailer), no cap on L. Only bytes that exist
  // are read: a negative L reads nothing, an L past the file's start reads from the start.
  std::string ReadDescription();

  // L, from the four bytes before T; nullopt when the file is not open or too short.
  std::optional<std::int32_t> ReadDescriptionLength();

  // The `length` bytes before the trailer, clamped to what exists (negative reads nothing).
  std::string ReadTextBeforeTrailer(std::int64_t length);

  // Up to out.size() bytes just before the region of `total` bytes (fewer when the region
  // starts near the file's start): where a signature block sits. Returns the bytes read, which
  // end at the region's start.
  std::int64_t ReadBeforeRegion(std::int32_t total, std::span<std::uint8_t> out);

  // The file's size when it was opened.
  std::int64_t FileSize() const { return size_; }
  // Which version of which file is open (see FileIdentity).
  const FileIdentity& Identity() const { return file_.Identity(); }

  // Closes the file now; later reads return nothing.
  void Close();

 private:
  std::optional<std::int32_t> ReadInt32FromEnd(std::int64_t back);

  ImageFile file_;
  std::int64_t size_ = 0;
};

}  // namespace vexor
