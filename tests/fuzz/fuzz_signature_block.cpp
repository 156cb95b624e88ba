// The signature block's reader, given any bytes before a region: it never reads outside them, a
// block it finds is exactly the last 104 bytes and writes back to them, and "cut short" only ever
// means the magic stands closer to the region than a whole block would put it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "SignatureBlock.h"

using vexor::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> before(data, size);
  const vexor::SignatureRead read = vexor::ReadSignatureBlock(before);
  const std::span<const std::uint8_t> last =
      before.last(std::min(size, vexor::kSignatureBlockSize));
  const bool magicFirst =
      last.size() == vexor::kSignatureBlockSize &&
      std::equal(vexor::kSignatureMagic.begin(), vexor::kSignatureMagic.end(), last.begin());
  switch (read.finding) {
    case vexor::SignatureFinding::Found: {
      Require(magicFirst, "a block found starts a whole block's length before the region");
      const std::string bytes = vexor::SignatureBlockBytes(read.block);
      Require(bytes.size() == vexor::kSignatureBlockSize, "a block's size");
      Require(std::equal(bytes.begin() + 8, bytes.end(), last.begin() + 8,
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }),
              "key and signature as read");
      break;
    }
    case vexor::SignatureFinding::OtherVersion:
      Require(magicFirst && last[5] != vexor::kSignatureVersion, "another version is a block");
      break;
    case vexor::SignatureFinding::CutShort:
      Require(!magicFirst, "a block cut short is not whole");
      break;
    case vexor::SignatureFinding::Unsigned:
      Require(!magicFirst, "a whole block is never taken for none");
      break;
  }
  return 0;
}
