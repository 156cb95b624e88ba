// Ed25519 against the RFC 8032 test vectors, and what must not verify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ed25519.h"

namespace vexor {
namespace {

// Checks Ed25519 key derivation, signing and verification, first against fixed vectors and then on
// a freshly made key pair. The vectors are kept as hex text; FromHex turns a message into bytes
// and Array turns keys and signatures into the fixed-size arrays they are compared with. The
// second test signs one message, makes sure it verifies, and then spoils one input at a time.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  // Takes two digits a step, so a last odd digit would be dropped; std::stoi throws on a pair that
  // does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Short input leaves zeros at the end and long input is cut to size, so a mistyped vector shows up
// as a failed comparison, not as an overrun.
template <std::size_t size>
std::array<std::uint8_t, size> Array(const std::string& hex) {
  const std::vector<std::uint8_t> bytes = FromHex(hex);
  std::array<std::uint8_t, size> out{};
  std::copy_n(bytes.begin(), std::min(size, bytes.size()), out.begin());
  return out;
}

struct Vector {
  std::string secret, publicKey, message, signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519Test, StandardVectorsSignAndVerify) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.publicKey);
    const auto secret = Array<32>(v.secret);
    const auto publicKey = Array<32>(v.publicKey);
    const auto message = FromHex(v.message);
    EXPECT_EQ(Ed25519PublicKeyOf(secret), publicKey);
    // Ed25519 signing is deterministic, so the signature can be compared byte for byte.
    EXPECT_EQ(SignEd25519(secret, message), Array<64>(v.signature));
    EXPECT_TRUE(VerifyEd25519(publicKey, message, Array<64>(v.signature)));
  }
}

// Any bit changed in the message, the signature or the key, or another key, fails.
TEST(Ed25519Test, ChangedMessageSignatureOrKeyDoesNotVerify) {
  const Ed25519KeyPair keys = NewEd25519KeyPair();
  EXPECT_EQ(Ed25519PublicKeyOf(keys.secret), keys.publicKey);
  const std::vector<std::uint8_t> message(300, 0x5A);
  const Ed25519Signature signature = SignEd25519(keys.secret, message);
  // Without this the refusals below would prove nothing: a verifier that refuses everything would
  // pass them.
  ASSERT_TRUE(VerifyEd25519(keys.publicKey, message, signature));
  // Bit 1000 is bit 0 of byte 125; 2399 is the top bit of byte 299, the last of the 300.
  for (std::size_t bit : {0u, 7u, 1000u, 2399u}) {
    std::vector<std::uint8_t> changed = message;
    changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(VerifyEd25519(keys.publicKey, changed, signature)) << "message bit " << bit;
  }
  // First and last byte of each 32-byte half of the signature: R, then S.
  for (std::size_t at : {0u, 31u, 32u, 63u}) {
    Ed25519Signature changed = signature;
    changed[at] ^= 0x01;
    EXPECT_FALSE(VerifyEd25519(keys.publicKey, message, changed)) << "signature byte " << at;
  }
  std::vector<std::uint8_t> shorter(message.begin(), message.end() - 1);
  EXPECT_FALSE(VerifyEd25519(keys.publicKey, shorter, signature));
  EXPECT_FALSE(VerifyEd25519(NewEd25519KeyPair().publicKey, message, signature));
}

}  // namespace
}  // namespace vexor
