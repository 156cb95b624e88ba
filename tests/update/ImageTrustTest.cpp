// Whom a station trusts: a signed image from a trusted key is served, and every way an image can
// differ from what was signed, or trust can fail to be set up, is refused with its reason.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CheckedImage.h"
#include "ImageTrust.h"
#include "KeyText.h"
#include "SignatureBlock.h"
#include "SignedImages.h"
#include "TestFiles.h"

namespace vexor {
namespace {

using testing::Bytes;

// Builds images signed with fixed test keys, damages or replaces them in memory, writes each to a
// temporary file and compares the refusal text with the expected one. CheckImage reads the file
// and judges the signature without knowing whom the station trusts. TrustRefusal then weighs that
// result against an ImageTrust, and an empty text means the image is served. The offsets below let
// a test hit one chosen section of the file, so they must follow the layout that SignedImageBytes
// writes.
const Bytes kProgram = testing::Pattern(300, 9);  // the program the image is appended to
const Bytes kPayload = testing::Pattern(0x500);
// The length, 14, keeps T even: 0x500 + 14 + 8 is 1302. Flipping the lowest bit of T therefore
// adds one, as the tampering row for T expects; an odd total would shrink by one instead.
constexpr std::string_view kDescription = "VX(1-9) signed";

// Offsets in the signed file: program, block, payload, description, L, T.
constexpr std::size_t kBlockAt = 300;
constexpr std::size_t kPayloadAt = kBlockAt + kSignatureBlockSize;
// The 0x500 repeats the size of kPayload, and the two must change together or the later offsets
// point into the wrong section.
constexpr std::size_t kDescriptionAt = kPayloadAt + 0x500;
constexpr std::size_t kLAt = kDescriptionAt + kDescription.size();
// L takes four bytes, and T fills the last four of the file.
constexpr std::size_t kTAt = kLAt + 4;

// Trusts exactly one key, so an image signed by the other test signer has a good signature and is
// still refused.
ImageTrust TrustingTestSigner() {
  ImageTrust trust;
  trust.Trust({Ed25519PublicKeyOf(testing::TestSignerSecret())});
  return trust;
}

class ImageTrustTest : public ::testing::Test {
 protected:
  Bytes Signed() const {
    return testing::SignedImageBytes(kProgram, kPayload, kDescription,
                                     testing::TestSignerSecret());
  }

  // Why the file holding `bytes` is refused under `trust`: its check's refusal, or the check's
  // own error (a trailer the change made unreadable).
  std::string Refusal(const Bytes& bytes, const ImageTrust& trust) {
    // Each call overwrites the same file, so the refusals of one test all name the same path.
    testing::WriteFile(image_, bytes);
    try {
      return TrustRefusal(CheckImage(image_), trust);
    } catch (const std::exception& error) {
      // The different opening words keep a failed check from passing for a refusal: tests that
      // look for "untrusted image" or for an empty text fail on it.
      return std::string("check failed: ") + error.what();
    }
  }

  // Must stay above image_, whose initializer asks it for a path; members are initialized in the
  // order of declaration.
  testing::TempDir dir_;
  std::string image_ = dir_.Path("image.bin");
};

TEST_F(ImageTrustTest, ASignedImageFromATrustedKeyIsServedAndSaysWhoSignedIt) {
  testing::WriteFile(image_, Signed());
  const CheckedImage checked = CheckImage(image_);
  // CheckImage gets the path alone, so Valid means that the signature fits the contents. Whether
  // the signer is trusted is decided by TrustRefusal at the end.
  EXPECT_EQ(checked.signature, SignatureState::Valid);
  EXPECT_EQ(SignatureText(checked),
            "signed by " + KeyFingerprint(Ed25519PublicKeyOf(testing::TestSignerSecret())) +
                ": valid");
  EXPECT_EQ(checked.info.regionStart, static_cast<std::int64_t>(kPayloadAt))
      << "the block lies outside the region";
  EXPECT_EQ(TrustRefusal(checked, TrustingTestSigner()), "");
}

TEST_F(ImageTrustTest, WithNoTrustConfiguredEveryImageIsServed) {
  Bytes tampered = Signed();
  // Spoils the signature, so that a mismatching image is tried here beside an unsigned one.
  tampered[kPayloadAt] ^= 1;
  for (const Bytes& bytes : {testing::ImageBytes(kProgram, kPayload, kDescription), tampered}) {
    EXPECT_EQ(Refusal(bytes, ImageTrust{}), "");
  }
}

TEST_F(ImageTrustTest, EveryTamperingIsRefusedWithItsReason) {
  // Signed by the same trusted key and laid out alike, with a different payload. Its block thus
  // fits in place of the original one and can fail only because it covers other contents.
  const Bytes other = testing::SignedImageBytes(kProgram, testing::Pattern(0x500, 1),
                                                kDescription, testing::TestSignerSecret());
  const struct {
    std::string name;
    std::function<void(Bytes&)> change;
    std::string reason;
  } cases[] = {
      {"a bit flipped in the payload", [](Bytes& b) { b[kPayloadAt + 0x123] ^= 0x10; },
       "its signature does not match its contents"},
      {"a bit flipped in the description", [](Bytes& b) { b[kDescriptionAt + 3] ^= 0x01; },
       "its signature does not match its contents"},
      {"a bit flipped in L", [](Bytes& b) { b[kLAt] ^= 0x01; },
       "its signature does not match its contents"},
      // T one larger: the region takes the block's last byte, and the block is cut short.
      {"a bit flipped in T", [](Bytes& b) { b[kTAt] ^= 0x01; }, "signature block is cut short"},
      {"the block cut short",
       [](Bytes& b) { b.erase(b.begin() + kBlockAt + 50, b.begin() + kBlockAt + 60); },
       "signature block is cut short"},
      {"a signature from another image",
       [&other](Bytes& b) {
         std::copy_n(other.begin() + kBlockAt, kSignatureBlockSize, b.begin() + kBlockAt);
       },
       "its signature does not match its contents"},
      {"a block of another version", [](Bytes& b) { b[kBlockAt + 5] = 2; },
       "of a version this program does not read"},
      {"signed by a key not trusted",
       [](Bytes& b) {
         b = testing::SignedImageBytes(kProgram, kPayload, kDescription,
                                       testing::OtherSignerSecret());
       },
       "signed by " + KeyFingerprint(Ed25519PublicKeyOf(testing::OtherSignerSecret())) +
           ", a key not trusted here"},
      {"unsigned", [](Bytes& b) { b = testing::ImageBytes(kProgram, kPayload, kDescription); },
       "it is unsigned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The change works in place, so each row starts from a fresh signed image.
    Bytes bytes = Signed();
    c.change(bytes);
    const std::string refusal = Refusal(bytes, TrustingTestSigner());
    // The path and the reason are checked apart, so a row need not spell out the whole message.
    EXPECT_NE(refusal.find("untrusted image '" + image_ + "': "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
  }
}

TEST_F(ImageTrustTest, AnExpectedSha256PinsOneReleaseWithoutKeys) {
  testing::WriteFile(image_, Signed());
  const CheckedImage checked = CheckImage(image_);
  ImageTrust pinned;
  // The digits go in as capitals and the refusal shows them in lower case, so an expected hash may
  // be given in either case.
  pinned.expectedSha256 = ExpectedSha256(std::string(checked.regionSha256.size(), 'A'));
  EXPECT_NE(TrustRefusal(checked, pinned).find("not the expected " + std::string(64, 'a')),
            std::string::npos);
  pinned.expectedSha256 = ExpectedSha256(checked.regionSha256);
  EXPECT_EQ(TrustRefusal(checked, pinned), "");
  // The hash is the region's: the same region unsigned is the same release, another is not.
  EXPECT_EQ(Refusal(testing::ImageBytes(kProgram, kPayload, kDescription), pinned), "");
  EXPECT_NE(Refusal(testing::ImageBytes(kProgram, testing::Pattern(0x500, 3), kDescription), pinned)
                .find("untrusted image '" + image_ + "': its SHA-256 is "),
            std::string::npos);
  // Empty, too short, the right length with a letter that is no hexadecimal digit, and one digit
  // too long.
  for (const std::string bad : {std::string(), std::string("abc"), std::string(64, 'g'),
                                std::string(65, '0')}) {
    EXPECT_THROW(ExpectedSha256(bad), std::runtime_error) << bad;
  }
}

TEST_F(ImageTrustTest, AnEmptyKeyListTrustsNobody) {
  ImageTrust nobody;
  // Giving a list, even an empty one, counts as configuring trust. An ImageTrust on which this was
  // not called serves the same signed image.
  nobody.Trust({});
  EXPECT_TRUE(nobody.Configured());
  EXPECT_NE(Refusal(Signed(), nobody).find("a key not trusted here"), std::string::npos);
}

// Key files as people keep them; one that cannot be read names itself and why, and never shows
// a private key's bytes.
TEST_F(ImageTrustTest, KeyFilesReadBackAndBadOnesAreRefusedByName) {
  const Ed25519PublicKey key = Ed25519PublicKeyOf(testing::TestSignerSecret());
  // The blank line, the CRLF ending and the indented remark after the key must add no keys and
  // raise no error.
  EXPECT_EQ(ParsePublicKeys(PublicKeyFileText(key, "release") + "\r\n  # note\n", "f"),
            std::vector<Ed25519PublicKey>{key});
  // Text after the key on its line is a label and does not change the key read.
  EXPECT_EQ(ParsePublicKeys(PublicKeyLine(key) + " release 2026\r\n", "f"),
            std::vector<Ed25519PublicKey>{key});
  const std::string secretText = PrivateKeyFileText(testing::TestSignerSecret());
  const struct {
    std::string text;
    std::string message;
  } bad[] = {
      {"ed25519 1234\n", "'keys.txt' line 1: the key is not 64 hexadecimal digits"},
      {"# fine\nssh-ed25519 AAAA\n", "'keys.txt' line 2: not a public key"},
      {secretText, "'keys.txt' line 2: a private key, not a public one"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    try {
      ParsePublicKeys(c.text, "keys.txt");
      ADD_FAILURE() << "read as keys";
    } catch (const std::runtime_error& error) {
      // A match at position 0 means that the message begins with the expected words; what follows
      // them is left open.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
      // Compares against the key file's text from "ed25519-" to its end. Were that marker absent,
      // substr would throw and fail the test instead of letting it pass with nothing compared.
      EXPECT_EQ(std::string(error.what()).find(secretText.substr(secretText.find("ed25519-"))),
                std::string::npos);
    }
  }
  const std::string missing = dir_.Path("missing.pub");
  try {
    ReadPublicKeys(missing);
    ADD_FAILURE() << "a missing file read";
  } catch (const std::runtime_error& error) {
    // The system's own reason follows the colon and differs between platforms, so the comparison
    // stops there.
    EXPECT_EQ(std::string(error.what()).rfind("cannot read '" + missing + "': ", 0), 0u);
  }
  const std::string keyFile = dir_.Path("signer.key");
  testing::WriteFile(keyFile, Bytes(secretText.begin(), secretText.end()));
  EXPECT_EQ(ReadPrivateKey(keyFile), testing::TestSignerSecret());
}

}  // namespace
}  // namespace vexor
