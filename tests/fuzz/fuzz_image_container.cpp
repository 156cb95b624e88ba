// The image file's reads against any file contents: tiny files, broken trailers, lengths and
// totals that are huge, negative or point before the file's start. Whatever the file holds,
// a read returns only bytes that exist, the region never reaches outside the file, and the
// caption never grows past 120 bytes.
//
// Input: the file's whole contents. Its first six bytes, when present, double as a block
// offset (int32) and a buffer size (uint16, up to 8192) for the block reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ImageContainer.h"

namespace {

using vexor::ImageRequestReader;
using vexor::fuzz::Int32Le;
using vexor::fuzz::Require;

constexpr std::uint8_t kUntouched = 0xA5;

// The file as the reads should see it, worked out from its bytes alone.
struct FileModel {
  std::span<const std::uint8_t> bytes;

  std::int64_t Size() const { return static_cast<std::int64_t>(bytes.size()); }
  std::optional<std::int32_t> IntFromEnd(std::int64_t back) const {
    if (Size() < back) return std::nullopt;
    return Int32Le(bytes.subspan(bytes.size() - back, 4));
  }
  // The `length` bytes before the trailer, as many of them as exist.
  std::string TextBeforeTrailer(std::int64_t length) const {
    std::int64_t end = std::max<std::int64_t>(Size() - 8, 0);
    length = std::clamp<std::int64_t>(length, 0, end);
    return std::string(bytes.begin() + (end - length), bytes.begin() + end);
  }
  std::string Caption() const {
    std::int32_t length = IntFromEnd(8).value_or(0);
    return TextBeforeTrailer(length < 0 || length > 120 ? 1 : length);
  }
  // Bytes a block read may return: from region start + offset, never before the region or the
  // file, never past the file's end.
  std::span<const std::uint8_t> Block(std::int32_t offset, std::int32_t total,
                                      std::size_t wanted) const {
    std::int64_t regionStart = Size() - total;
    std::int64_t position = regionStart + offset;
    if (offset < 0 || regionStart < 0 || position >= Size()) return {};
    std::size_t count = std::min<std::size_t>(wanted, static_cast<std::size_t>(Size() - position));
    return bytes.subspan(static_cast<std::size_t>(position), count);
  }
};

void CheckBlock(ImageRequestReader& reader, const FileModel& file, std::int32_t offset,
                std::int32_t total, std::size_t wanted) {
  // Exactly `wanted` bytes, so a sanitizer catches any write past the caller's buffer.
  std::vector<std::uint8_t> out(wanted, kUntouched);
  std::int32_t got = reader.ReadBlock(offset, total, out);
  std::span<const std::uint8_t> expected = file.Block(offset, total, wanted);
  Require(got >= 0 && static_cast<std::size_t>(got) == expected.size(), "block read count");
  Require(std::equal(expected.begin(), expected.end(), out.begin()),
          "block bytes are the file's bytes at region start + offset");
  // memcmp rather than a byte loop: the fuzzer instruments every comparison in a loop.
  static const std::vector<std::uint8_t> untouched(8192, kUntouched);
  std::size_t rest = wanted - static_cast<std::size_t>(got);
  Require(rest == 0 || std::memcmp(out.data() + got, untouched.data(), rest) == 0,
          "nothing written past the bytes read");
}

void CheckReads(const std::string& path, const FileModel& file) {
  std::string caption = vexor::StartupCaption(path);
  Require(caption.size() <= 120, "caption at most 120 bytes");
  Require(caption == file.Caption(), "caption is the text before the trailer");

  ImageRequestReader reader(path);
  Require(reader.IsOpen() && reader.OpenError() == 0, "an existing file opens");
  std::optional<std::int32_t> total = reader.ReadTotal();
  Require(total == file.IntFromEnd(4), "total is the last four bytes");
  std::optional<std::int32_t> length = reader.ReadDescriptionLength();
  Require(length == file.IntFromEnd(8), "description length is the four bytes before");

  std::string description = reader.ReadDescription();
  Require(description.size() <= file.bytes.size(), "description never larger than the file");
  Require(description == file.TextBeforeTrailer(length.value_or(0)),
          "description is the text before the trailer");

  std::int32_t fuzzedOffset = file.bytes.size() >= 6 ? Int32Le(file.bytes) : 0;
  std::size_t fuzzedSize = file.bytes.size() >= 6
                               ? (file.bytes[4] | std::size_t{file.bytes[5]} << 8) % 8193
                               : file.bytes.size();
  std::int32_t fileTotal = static_cast<std::int32_t>(file.bytes.size());
  // Where a sound trailer puts the description, wrapped to 32 bits like any other offset.
  auto descriptionStart =
      static_cast<std::int32_t>(std::int64_t{total.value_or(0)} - length.value_or(0) - 8);
  for (std::int32_t regionTotal : {total.value_or(0), fileTotal, fileTotal + 1, 0}) {
    for (std::int32_t offset : {fuzzedOffset, 0, descriptionStart, fuzzedOffset & 0xFFFF}) {
      for (std::size_t wanted : {fuzzedSize, std::size_t{0}, std::size_t{4095}}) {
        CheckBlock(reader, file, offset, regionTotal, wanted);
      }
    }
  }

  reader.Close();
  Require(!reader.ReadTotal() && reader.ReadDescription().empty(), "closed reader reads nothing");
  std::vector<std::uint8_t> out(16);
  Require(reader.ReadBlock(0, fileTotal, out) == 0, "closed reader reads no block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  static vexor::fuzz::TempDir dir;
  static const std::string path = dir.File("image.bin");
  FileModel file{std::span(input, size)};
  vexor::fuzz::WriteFile(path, file.bytes);
  Require(vexor::ImageExists(path), "written file exists");
  CheckReads(path, file);
  return 0;
}
