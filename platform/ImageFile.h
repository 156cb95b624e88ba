// A file opened for reading only, the way the image file is read: opened anew for each
// operation, shared with every other reader and writer (the file may be replaced between two
// requests), and closed before the operation returns.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vexor {

class ImageFile {
 public:
  // Opens path for reading. Only a regular file counts: a folder, a FIFO or a device put in
  // the image's place is refused (without hanging in the open), since only a regular file has
  // a size to count the appended region back from.
  explicit ImageFile(const std::string& path);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool IsOpen() const { return open_; }
  // The system's error code of a failed open (errno here), 0 when open.
  int OpenError() const { return openError_; }
  // The system's text for an error code of OpenError().
  static std::string ErrorText(int error);

  // The file's size when it was opened.
  std::int64_t Size() const { return size_; }

  // Reads up to out.size() bytes at position; fewer at the end of the file, none before its
  // start or past its end or once closed. Returns the bytes read.
  std::int64_t ReadAt(std::int64_t position, std::span<std::uint8_t> out);

  void Close();

 private:
  std::intptr_t handle_ = -1;  // the platform's handle (a descriptor here)
  bool open_ = false;
  int openError_ = 0;
  std::int64_t size_ = 0;
};

// True when path names an existing file that is not a folder.
bool IsExistingFile(const std::string& path);

}  // namespace vexor
