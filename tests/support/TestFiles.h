// Files for the tests: a private temporary folder removed with everything in it, and image
// bytes built the way the container lays them out, independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, so tests run in parallel never share a path: a random name, made
// only when no folder of that name exists (another process's, or a leftover), readable by its
// owner alone.
class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    static std::atomic<std::uint64_t> made{0};
    std::random_device entropy;
    std::mt19937_64 random(
        (std::uint64_t{entropy()} << 32) ^ entropy() ^ ++made ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && !ec && path_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "vexor-test-%016llx",
                    static_cast<unsigned long long>(random()));
      // False, with no error, when the name is taken: then another name is drawn.
      if (fs::create_directory(base / name, ec)) path_ = base / name;
    }
    if (path_.empty()) {
      ADD_FAILURE() << "cannot make a temporary folder in " << base << ": " << ec.message();
      return;
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) ADD_FAILURE() << "cannot make " << path_ << " private: " << ec.message();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The name's bytes are kept as given (a Cyrillic name stays UTF-8): a path built by
  // std::filesystem would take them for the system's code page on Windows.
  std::string Path(std::string_view name) const {
    return path_.string() + static_cast<char>(std::filesystem::path::preferred_separator) +
           std::string(name);
  }
  const std::filesystem::path& Root() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void AppendLe32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Bytes with a recognisable, position-dependent pattern that includes the SLIP special bytes.
inline Bytes Pattern(std::size_t size, std::uint8_t seed = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// prefix + payload + description + L + T, with L and T given explicitly so that broken
// trailers can be written too.
inline Bytes ImageBytes(const Bytes& prefix, const Bytes& payload, std::string_view description,
                        std::uint32_t length, std::uint32_t total) {
  Bytes out = prefix;
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), description.begin(), description.end());
  AppendLe32(out, length);
  AppendLe32(out, total);
  return out;
}

// A well-formed image: L and T computed from the parts.
inline Bytes ImageBytes(const Bytes& prefix, const Bytes& payload, std::string_view description) {
  return ImageBytes(prefix, payload, description, static_cast<std::uint32_t>(description.size()),
                    static_cast<std::uint32_t>(payload.size() + description.size() + 8));
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace vexor::testing
