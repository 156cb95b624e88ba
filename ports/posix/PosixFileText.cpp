/*
 * Turns the std::runtime_error of ReadWholeFile into nullopt, so callers can treat an unreadable
 * file as ordinary; other exceptions pass through.
 */
#include "PosixFileText.h"

#include <stdexcept>

#include "FileWrite.h"

namespace vexor::serial {

std::optional<std::string> ReadFileText(const std::filesystem::path& file) {
  try {
    const std::vector<char> bytes = ReadWholeFile(file.string());
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace vexor::serial
