/*
 * Opens an image once, notes its size and identity, and serves reads at explicit offsets through
 * that one descriptor. A failed open or check leaves its errno value in openError_ and the object
 * closed, after which ReadAt() gives 0 bytes. The size taken at opening bounds every later read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ImageFile.h"
#include "SystemErrors.h"

namespace vexor {

ImageFile::ImageFile(const std::string& path) {
  // O_NONBLOCK: a FIFO or a device put in the image's place must not hang the update in open().
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    openError_ = errno;
    return;
  }
  handle_ = fd;
  open_ = true;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    openError_ = errno;
    Close();
  } else if (!S_ISREG(info.st_mode)) {
    openError_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    Close();
  } else {
    size_ = info.st_size;
    identity_ = {
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), size_,
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
  }
}

ImageFile::~ImageFile() {
  Close();
}

// May run twice: the constructor closes a refused file, and the destructor calls it again.
void ImageFile::Close() {
  if (open_) ::close(static_cast<int>(handle_));
  open_ = false;
  handle_ = -1;
}

std::string ImageFile::ErrorText(int error) {
  return SystemErrorText(error);
}

std::int64_t ImageFile::ReadAt(std::int64_t position, std::span<std::uint8_t> out) {
  if (!open_ || position < 0 || position >= size_) return 0;
  // Cut at the end of the file: with size_ 100, position 90 and a 32-byte buffer, wanted is 10.
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size_ - position));
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = ::pread(static_cast<int>(handle_), out.data() + done, wanted - done,
                              static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error: the caller sees only a short count.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace vexor
