// A path the program holds (UTF-8 on Windows, the file system's bytes on POSIX) as a
// std::filesystem::path and back. A plain std::string would be read byte by byte on Windows, as
// if each byte were a character of its own, and the letters of a Cyrillic folder would come
// back as other letters; the UTF-8 forms of the path's constructor and accessor say what the bytes
// are. On POSIX they pass through unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vexor {

// Throws std::filesystem::filesystem_error on Windows for bytes that are no UTF-8.
inline std::filesystem::path PathFromUtf8(std::string_view path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vexor
