// The image file on Windows: its UTF-8 path opened in UTF-16, anew for each operation, shared with
// every reader, writer and deleter (the file may be replaced between two requests), read at
// explicit offsets.
#include <windows.h>

#include <algorithm>
#include <limits>

#include "ImageFile.h"
#include "UniqueHandle.h"
#include "Win32ErrorText.h"
#include "Win32Utf16.h"

namespace vexor {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Why a path that did not open cannot be read. A folder refuses a plain open with "access
// denied", which would send the operator after the wrong cause.
int OpenFailureOf(const std::string& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED && IsFolder(::GetFileAttributesW(Utf16FromUtf8(path).c_str()))) {
    return static_cast<int>(kErrorDirectoryNotSupported);
  }
  return static_cast<int>(error);
}

// 0 when the open handle is a regular file on a disk, otherwise the code that says why not:
// only a regular file has a size to count the appended region back from, and a device or a
// pipe put in the image's place could hang a read. *identity gets which file it is and when it
// was last written.
int RegularFileCheck(HANDLE file, FileIdentity* identity) {
  const DWORD type = ::GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
    return static_cast<int>(::GetLastError());
  }
  if (type != FILE_TYPE_DISK) return ERROR_NOT_SUPPORTED;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return static_cast<int>(::GetLastError());
  if (IsFolder(info.dwFileAttributes)) return static_cast<int>(kErrorDirectoryNotSupported);
  identity->volume = info.dwVolumeSerialNumber;
  identity->file = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  identity->modified = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
      info.ftLastWriteTime.dwLowDateTime);
  return 0;
}

}  // namespace

ImageFile::ImageFile(const std::string& path) {
  const HANDLE file = ::CreateFileW(Utf16FromUtf8(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    openError_ = OpenFailureOf(path, ::GetLastError());
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  open_ = true;
  LARGE_INTEGER size{};
  if (const int refused = RegularFileCheck(file, &identity_); refused != 0) {
    openError_ = refused;
    Close();
  } else if (!::GetFileSizeEx(file, &size)) {
    openError_ = static_cast<int>(::GetLastError());
    Close();
  } else {
    size_ = size.QuadPart;
    identity_.size = size_;
  }
}

ImageFile::~ImageFile() {
  Close();
}

void ImageFile::Close() {
  if (open_) UniqueHandle closing(AsHandle(handle_));
  open_ = false;
  handle_ = -1;
}

std::string ImageFile::ErrorText(int error) {
  return Win32ErrorText(static_cast<DWORD>(error));
}

std::int64_t ImageFile::ReadAt(std::int64_t position, std::span<std::uint8_t> out) {
  if (!open_ || position < 0 || position >= size_) return 0;
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size_ - position));
  std::size_t done = 0;
  while (done < wanted) {
    // The offset travels with each read, so no file pointer is shared between reads.
    const auto at = static_cast<std::uint64_t>(position) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(wanted - done, std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (!::ReadFile(AsHandle(handle_), out.data() + done, chunk, &got, &where) || got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool IsExistingFile(const std::string& path) {
  const std::wstring name = Utf16FromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  // A link counts as what it leads to: a link to nowhere is no file.
  const UniqueHandle target(
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return target.valid() && ::GetFileInformationByHandle(target.get(), &info) &&
         !IsFolder(info.dwFileAttributes);
}

}  // namespace vexor
