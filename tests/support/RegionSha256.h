// The SHA-256 of a file's last `total` bytes: the fingerprint of an image's region, as the
// programs print it and the records carry it, computed here from the file itself.
#pragma once

#include <cstddef>
#include <string>

#include "Sha256.h"
#include "TestFiles.h"

namespace vexor::testing {

inline std::string RegionSha256Of(const std::string& path, std::size_t total) {
  const Bytes file = ReadFile(path);
  Sha256 hash;
  hash.Update({file.data() + file.size() - total, total});
  return hash.HexDigest();
}

}  // namespace vexor::testing
