/*
 * Builds image files of a chosen size by writing the firmware's bytes over and over to a scratch
 * payload file, which the packer then turns into an image.
 */
#include "Fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "ImagePacker.h"

namespace vexor::bench {

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw std::runtime_error("cannot stat " + path + ": " + std::strerror(errno));
  }
  return info.st_size;
}

void PackRepeated(const Sample& sample, std::int64_t payloadSize, const std::string& out) {
  std::ifstream in(sample.firmwarePath, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read the firmware " + sample.firmwarePath + ": " +
                             std::strerror(errno));
  }
  std::vector<char> firmware{std::istreambuf_iterator<char>(in), {}};
  // An empty firmware would write zero bytes per round below and never finish.
  if (firmware.empty())
    throw std::runtime_error("the firmware " + sample.firmwarePath + " is empty");
  const std::string payloadPath = out + ".payload";
  {
    std::ofstream payload(payloadPath, std::ios::binary | std::ios::trunc);
    // A firmware of 1000 bytes and a payload of 2500 are written as 1000, 1000 and 500.
    for (std::int64_t left = payloadSize; left > 0;) {
      const auto n = std::min<std::int64_t>(left, static_cast<std::int64_t>(firmware.size()));
      payload.write(firmware.data(), n);
      left -= n;
    }
    // The flush brings out a late write error; the scope then closes the file before Pack reads
    // it.
    if (!payload.flush()) {
      throw std::runtime_error("cannot write " + payloadPath + ": " + std::strerror(errno));
    }
  }
  pack::Pack({payloadPath, sample.description, std::nullopt, out});
  std::remove(payloadPath.c_str());
}

std::int64_t PayloadForBlocks(const Sample& sample, std::int64_t blocks, std::int32_t blockSize) {
  // With 4 blocks of 256 and a 20-byte description this gives 996, and 996 + 20 + 8 is 1024 again.
  return blocks * blockSize - static_cast<std::int64_t>(sample.description.size()) - 8;
}

}  // namespace vexor::bench
