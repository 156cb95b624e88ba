// The signature block: who signed an image's region, placed just before the region so the bytes
// the device pulls (the region's T bytes) stay exactly as they were packed.
//
//   ... | signature block (104 bytes) | payload | description | L | T |
//                                      <-------- region, T bytes ------>
//
//   offset  size  field
//        0     5  magic "VXSIG"
//        5     1  format version, 1
//        6     2  zero
//        8    32  the signer's Ed25519 public key
//       40    64  the Ed25519 signature over the region's T bytes
//
// docs/signing.md describes it for people.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Ed25519.h"

namespace vexor {

inline constexpr std::string_view kSignatureMagic = "VXSIG";
inline constexpr std::uint8_t kSignatureVersion = 1;
inline constexpr std::size_t kSignatureBlockSize = 104;

struct SignatureBlock {
  Ed25519PublicKey signer{};
  Ed25519Signature signature{};
};

// What the bytes before a region say about a signature.
enum class SignatureFinding {
  Unsigned,      // no signature block
  Found,         // a block of the known version
  CutShort,      // the magic is there, but fewer bytes than a block before the region
  OtherVersion,  // a block of a version this program does not know
};

struct SignatureRead {
  SignatureFinding finding = SignatureFinding::Unsigned;
  SignatureBlock block;
};

// Reads the block from `before`, the bytes just before the region (up to kSignatureBlockSize of
// them; fewer when the region starts near the file's start).
SignatureRead ReadSignatureBlock(std::span<const std::uint8_t> before);

// The 104 bytes of a block.
std::string SignatureBlockBytes(const SignatureBlock& block);

// How people name a key: the first 16 bytes of the SHA-256 of the public key, as 32 lower-case
// hexadecimal digits.
std::string KeyFingerprint(const Ed25519PublicKey& publicKey);

}  // namespace vexor
