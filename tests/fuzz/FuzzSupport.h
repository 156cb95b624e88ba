// Small helpers shared by the fuzz targets: a strict frame decoder written independently of the
// encoder, line splitting as the receiver delivers lines, and temporary files that clean up.
//
// Every check ends in Require(), which traps: libFuzzer then saves the input as a finding, and
// the replay build (a plain gcc program under CTest) dies with SIGILL so the test fails.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Stops the run with a message naming the broken invariant.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

// Decodes one frame as the device would, refusing anything the encoder must never produce:
// an end byte anywhere but last, a missing end byte, an escape not followed by DC or DD.
inline std::optional<Bytes> DecodeFrame(std::span<const std::uint8_t> frame) {
  if (frame.empty() || frame.back() != 0xC0) return std::nullopt;
  Bytes data;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    std::uint8_t byte = frame[i];
    if (byte == 0xC0) return std::nullopt;
    if (byte != 0xDB) {
      data.push_back(byte);
      continue;
    }
    if (i + 2 >= frame.size()) return std::nullopt;  // escape as the last data byte
    std::uint8_t next = frame[++i];
    if (next == 0xDC) {
      data.push_back(0xC0);
    } else if (next == 0xDD) {
      data.push_back(0xDB);
    } else {
      return std::nullopt;
    }
  }
  return data;
}

// Splits bytes into device lines the way the receiver hands them on: CR and LF end a line,
// empty lines vanish, at most 255 characters are kept. The unfinished tail goes to *pending
// when given (the receiver keeps it for the next bytes), otherwise it counts as a last line.
inline std::vector<std::string> SplitDeviceLines(std::span<const std::uint8_t> bytes,
                                                 std::string* pending = nullptr) {
  std::vector<std::string> lines;
  std::string line;
  auto finish = [&] {
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (std::uint8_t byte : bytes) {
    if (byte == '\r' || byte == '\n') {
      finish();
    } else if (line.size() < 255) {
      line.push_back(static_cast<char>(byte));
    }
  }
  if (pending != nullptr) {
    *pending = line;
  } else {
    finish();
  }
  return lines;
}

inline std::int32_t Int32Le(std::span<const std::uint8_t> bytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void AppendInt32Le(Bytes& out, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A private directory for one process's fixtures, removed with everything in it at exit.
// Targets keep one in a function-local static, so it lives for the whole fuzzing run.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexor-fuzz-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Replaces the file's contents; the targets rewrite the same file for every input.
inline void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(fd >= 0, "open fixture for writing");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    Require(n > 0, "write fixture");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace vexor::fuzz
