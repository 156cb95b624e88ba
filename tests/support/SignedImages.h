// Signed images for the tests: the signature block laid out by hand (magic, version, two zero
// bytes, the signer's key, the signature over the region), independently of the code that reads
// it, before an image built as TestFiles.h builds one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Ed25519.h"
#include "TestFiles.h"

namespace vexor::testing {

// RFC 8032's first test vector: a signer whose secret is published, so it can sign test images
// only (tests/windows/test-signer.pub holds its public key).
inline Ed25519Secret TestSignerSecret() {
  return {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
          0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
          0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
}

// Another signer, trusted by no test unless it says so.
inline Ed25519Secret OtherSignerSecret() {
  Ed25519Secret secret;
  secret.fill(0x42);
  return secret;
}

// The 64 hexadecimal digits of a key, as key files write them.
inline std::string HexOfKey(const Ed25519PublicKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : key) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// A trusted-keys (.pub) file's text naming these keys.
inline std::string PublicKeysText(std::initializer_list<Ed25519Secret> signers) {
  std::string text = "# keys a test trusts\n";
  for (const Ed25519Secret& secret : signers) {
    text += "ed25519 " + HexOfKey(Ed25519PublicKeyOf(secret)) + "\n";
  }
  return text;
}

// The 104-byte block signing `region` with `secret`.
inline Bytes SignatureBlockFor(const Ed25519Secret& secret, const Bytes& region) {
  Bytes block = {'V', 'X', 'S', 'I', 'G', 1, 0, 0};
  const Ed25519PublicKey key = Ed25519PublicKeyOf(secret);
  const Ed25519Signature signature = SignEd25519(secret, region);
  block.insert(block.end(), key.begin(), key.end());
  block.insert(block.end(), signature.begin(), signature.end());
  return block;
}

// prefix + signature block + region (payload, description, L, T).
inline Bytes SignedImageBytes(const Bytes& prefix, const Bytes& payload,
                              std::string_view description, const Ed25519Secret& secret) {
  const Bytes region = ImageBytes({}, payload, description);
  Bytes out = prefix;
  const Bytes block = SignatureBlockFor(secret, region);
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), region.begin(), region.end());
  return out;
}

}  // namespace vexor::testing
