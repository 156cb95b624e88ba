// The signature block before a region: written and read back, and what is read from bytes that
// hold no whole block of this version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignatureBlock.h"

namespace vexor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that a signature block survives being written and read back, that damaged or absent
// blocks each get their own finding, and that a key's fingerprint is the start of its hash. One
// sample block with fixed bytes feeds both tests. Its text form is joined behind varying program
// bytes, and the reader gets everything before the region, so a block has to be recognised at the
// end of that input.
SignatureBlock SampleBlock() {
  SignatureBlock block;
  for (std::size_t i = 0; i < block.signer.size(); ++i) block.signer[i] = std::uint8_t(i + 1);
  for (std::size_t i = 0; i < block.signature.size(); ++i)
    block.signature[i] = std::uint8_t(0xA0 + i);
  return block;
}

// Copies by iterator range, so zero bytes inside a block are kept.
Bytes Join(const std::string& a, const std::string& b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(SignatureBlockTest, ReadsWhatWasWrittenAndTellsTheRestApart) {
  const std::string block = SignatureBlockBytes(SampleBlock());
  ASSERT_EQ(block.size(), kSignatureBlockSize);
  std::string otherVersion = block;
  // Index 5 is the first byte after the five-byte magic; changing it alone leaves the size and
  // magic intact, so only the version can decide the finding.
  otherVersion[5] = 2;
  const struct {
    std::string name;
    Bytes before;
    SignatureFinding finding;
  } cases[] = {
      {"a whole block after the program", Join("program", block), SignatureFinding::Found},
      {"a whole block at the file's start", Join("", block), SignatureFinding::Found},
      {"its last byte lost", Join("program", block.substr(0, kSignatureBlockSize - 1)),
       SignatureFinding::CutShort},
      {"only the magic left", Join("program", block.substr(0, 5)), SignatureFinding::CutShort},
      {"half of it at the file's start", Join("", block.substr(0, 52)), SignatureFinding::CutShort},
      {"another version", Join("program", otherVersion), SignatureFinding::OtherVersion},
      {"no block", Bytes(300, 0x90), SignatureFinding::Unsigned},
      {"nothing before the region", Bytes{}, SignatureFinding::Unsigned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SignatureRead read = ReadSignatureBlock(c.before);
    EXPECT_EQ(read.finding, c.finding);
    // For the other findings the block's contents are left unchecked.
    if (c.finding == SignatureFinding::Found) {
      EXPECT_EQ(read.block.signer, SampleBlock().signer);
      EXPECT_EQ(read.block.signature, SampleBlock().signature);
    }
  }
}

TEST(SignatureBlockTest, FingerprintIsTheKeysHashHead) {
  Ed25519PublicKey zero{};
  // SHA-256 of 32 zero bytes: 66687aadf862bd776c8fc18b8e9f8e20089714856ee233b3902a591d0d5f2925.
  EXPECT_EQ(KeyFingerprint(zero), "66687aadf862bd776c8fc18b8e9f8e20");
  // Guards against a fingerprint that ignores its key.
  EXPECT_NE(KeyFingerprint(SampleBlock().signer), KeyFingerprint(zero));
}

}  // namespace
}  // namespace vexor
