#include "ImageContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "TextCodec.h"
#include "Texts.h"

namespace vexor {

ImageSelection SelectImage(int argc, const char* const* argv) {
  ImageSelection selection;
  selection.ImageParam = argc > 1 ? 1 : 0;
  selection.ImageFileName = selection.ImageParam == 1 ? std::string(argv[1]) : OwnExecutablePath();
  return selection;
}

std::string OwnExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool ImageExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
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
  return file.ReadTextBeforeTrailer(length);
}

ImageRequestReader::ImageRequestReader(const std::string& path) {
  // O_NONBLOCK: a FIFO or a device put in the image's place must not hang the update in open().
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    openError_ = errno;
    return;
  }
  // Only a regular file has a size to count the region back from.
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    openError_ = errno;
    Close();
  } else if (!S_ISREG(info.st_mode)) {
    openError_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    Close();
  } else {
    size_ = info.st_size;
  }
}

ImageRequestReader::~ImageRequestReader() { Close(); }

void ImageRequestReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t ImageRequestReader::Read(std::int64_t position, std::span<std::uint8_t> out) {
  if (fd_ < 0 || position < 0 || position >= size_) return 0;
  std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(out.size(), size_ - position));
  std::size_t done = 0;
  while (done < wanted) {
    ssize_t n = ::pread(fd_, out.data() + done, wanted - done, position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::optional<std::int32_t> ImageRequestReader::ReadInt32FromEnd(std::int64_t back) {
  std::uint8_t bytes[4];
  if (Read(size_ - back, bytes) != 4) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                   static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::optional<std::int32_t> ImageRequestReader::ReadTotal() { return ReadInt32FromEnd(4); }

std::int32_t ImageRequestReader::ReadBlock(std::int32_t offset, std::int32_t total,
                                           std::span<std::uint8_t> out) {
  std::int64_t regionStart = size_ - total;
  std::int64_t position = regionStart + offset;
  if (offset < 0 || regionStart < 0) return 0;
  return static_cast<std::int32_t>(Read(position, out));
}

std::optional<std::int32_t> ImageRequestReader::ReadDescriptionLength() {
  return ReadInt32FromEnd(8);
}

std::string ImageRequestReader::ReadDescription() {
  return ReadTextBeforeTrailer(ReadDescriptionLength().value_or(0));
}

std::string ImageRequestReader::ReadTextBeforeTrailer(std::int64_t length) {
  std::int64_t available = std::max<std::int64_t>(size_ - 8, 0);
  length = std::clamp<std::int64_t>(length, 0, available);
  std::string text(static_cast<std::size_t>(length), '\0');
  std::int64_t got = Read(size_ - 8 - length,
                          std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

}  // namespace vexor
