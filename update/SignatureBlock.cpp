/*
 * Reads and writes the fixed-layout block that sits before an image's region, and derives a short
 * name for a signer's key. Reading goes by position: the input is cut to its last 104 bytes, so a
 * whole block must have its magic at index 0. The signature is only copied here, not verified.
 */
#include "SignatureBlock.h"

#include <algorithm>

#include "Sha256.h"

namespace vexor {
namespace {

constexpr std::size_t kVersionAt = 5;
constexpr std::size_t kSignerAt = 8;
constexpr std::size_t kSignatureAt = 40;

bool MagicAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The length test comes first so that equal never reads past the end when at is near it.
  return at + kSignatureMagic.size() <= bytes.size() &&
         std::equal(kSignatureMagic.begin(), kSignatureMagic.end(), bytes.begin() + at);
}

}  // namespace

SignatureRead ReadSignatureBlock(std::span<const std::uint8_t> before) {
  if (before.size() > kSignatureBlockSize) before = before.last(kSignatureBlockSize);
  SignatureRead read;
  if (before.size() == kSignatureBlockSize && MagicAt(before, 0)) {
    // Checked before the copies, so a block of another version leaves signer and signature zeroed.
    if (before[kVersionAt] != kSignatureVersion) {
      read.finding = SignatureFinding::OtherVersion;
      return read;
    }
    std::copy_n(before.begin() + kSignerAt, read.block.signer.size(), read.block.signer.begin());
    std::copy_n(before.begin() + kSignatureAt, read.block.signature.size(),
                read.block.signature.begin());
    read.finding = SignatureFinding::Found;
    return read;
  }
  // A block that lost bytes leaves its magic closer to the region than a whole one would.
  for (std::size_t at = 0; at < before.size(); ++at) {
    if (MagicAt(before, at)) {
      read.finding = SignatureFinding::CutShort;
      return read;
    }
  }
  return read;
}

std::string SignatureBlockBytes(const SignatureBlock& block) {
  std::string bytes(kSignatureMagic);
  bytes += static_cast<char>(kSignatureVersion);
  // Fills offsets 6 and 7, which puts the signer at 8 and the signature at 40, where
  // ReadSignatureBlock takes them from.
  bytes += std::string(2, '\0');
  bytes.append(block.signer.begin(), block.signer.end());
  bytes.append(block.signature.begin(), block.signature.end());
  return bytes;
}

std::string KeyFingerprint(const Ed25519PublicKey& publicKey) {
  Sha256 hash;
  hash.Update(publicKey);
  // Two digits per byte, so 32 characters are the digest's first 16 bytes.
  return hash.HexDigest().substr(0, 32);
}

}  // namespace vexor
