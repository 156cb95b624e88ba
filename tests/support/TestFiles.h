// Files for the tests: a private temporary folder removed with everything in it, and image
// bytes built the way the container lays them out, independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, so tests run in parallel never share a path.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexor-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(std::string_view name) const { return (path_ / name).string(); }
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
