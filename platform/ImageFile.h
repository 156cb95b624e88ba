// A file opened for reading only, the way the image file is read: opened anew for each
// operation, shared with every other reader and writer (the file may be replaced between two
// requests), and closed before the operation returns.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vexor {

// What tells one version of a file from another, as the system keeps it: which file it is (device
// and inode, or volume and file index), its size and its last write time. A file replaced by
// another, or written in place, has a different identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units and epoch: only compared
  bool operator==(const FileIdentity&) const = default;
};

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
  // The open file's identity (meaningful only while IsOpen()).
  const FileIdentity& Identity() const { return identity_; }

  // Reads up to out.size() bytes at position; fewer at the end of the file, none before its
  // start or past its end or once closed. Returns the bytes read.
  std::int64_t ReadAt(std::int64_t position, std::span<std::uint8_t> out);

  void Close();

 private:
  std::intptr_t handle_ = -1;  // the platform's handle (a descriptor here)
  bool open_ = false;
  int openError_ = 0;
  std::int64_t size_ = 0;
  FileIdentity identity_;
};

// True when path names an existing file that is not a folder.
bool IsExistingFile(const std::string& path);

}  // namespace vexor
