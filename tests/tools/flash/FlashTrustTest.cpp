// vexor-flash told whom to trust: a signed image from a trusted key is served and its records
// name the signer; every other image, and a trust that cannot be read, is refused before the
// port is even opened, with the reason, status 6 and a record that says "untrusted".
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Ed25519.h"
#include "FlashHarness.h"
#include "JsonLines.h"
#include "PtyPair.h"
#include "RecordSchema.h"
#include "RegionSha256.h"
#include "SignatureBlock.h"
#include "SignedImages.h"
#include "TestFiles.h"

namespace {

using nlohmann::json;
using vexor::testing::Bytes;
using vexor::testing::ChildOptions;
using vexor::testing::Contains;
using vexor::testing::JsonLines;
using vexor::testing::kDescription;
using vexor::testing::kRegion;
using vexor::testing::Pattern;
using vexor::testing::PtyPair;

// Runs vexor-flash as a child process on image and key files written to the fixture's directory,
// then judges it by its exit status, its error text, its JSON record and the bytes that reach the
// port. The accepted case lets a simulator play the device; the refusals hold the other end of a
// pseudo-terminal themselves, so a byte sent by the child would be seen. SetUp prepares a signed
// image and a matching key file, which the tests pass on, alter or replace. A report is read only
// after its child has ended, and must hold exactly one record.
constexpr int kUntrusted = 6;
// Derived from the region size, so that payload, description and 8 further bytes together fill
// kRegion exactly, however long the description is.
const std::size_t kPayload = kRegion - std::string(kDescription).size() - 8;

class FlashTrustTest : public vexor::testing::FlashFixture {
 protected:
  // Runs anew for each test, so a test may overwrite signed_ without affecting the others.
  void SetUp() override {
    FlashFixture::SetUp();
    Write(signed_, vexor::testing::SignedImageBytes(Pattern(1000, 3), Pattern(kPayload, 5),
                                                    kDescription,
                                                    vexor::testing::TestSignerSecret()));
    // The key file is made from the same secret that signs the image above; the two must stay
    // paired or the accepted case would be refused.
    const std::string keys = vexor::testing::PublicKeysText({vexor::testing::TestSignerSecret()});
    Write(trusted_, Bytes(keys.begin(), keys.end()));
  }

  static void Write(const std::string& path, const Bytes& bytes) {
    vexor::testing::WriteFile(path, bytes);
  }

  std::vector<json> Records(const std::string& report) {
    return JsonLines(vexor::testing::Text(vexor::testing::ReadFile(report)));
  }

  std::string signed_ = dir_.Path("signed.img");
  std::string trusted_ = dir_.Path("release.pub");
};

TEST_F(FlashTrustTest, ASignedImageFromATrustedKeyIsServedAndItsRecordNamesTheSigner) {
  const std::string fingerprint =
      vexor::KeyFingerprint(vexor::Ed25519PublicKeyOf(vexor::testing::TestSignerSecret()));
  for (const bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "VEXOR_TRUSTED_KEYS" : "--trust");
    // Each round has a report of its own: records are appended, so a shared file would hold two in
    // the second round and fail the size check.
    const std::string report = dir_.Path(fromEnvironment ? "env.jsonl" : "option.jsonl");
    std::string port;
    // The simulator must start first, because it fills in the port that the arguments below copy.
    auto sim = StartSim({}, &port, signed_);
    std::vector<std::string> args = {"-p", port, "-i", signed_, "--report", report};
    ChildOptions options;
    if (fromEnvironment) {
      options.environment["VEXOR_TRUSTED_KEYS"] = trusted_;
    } else {
      // The matching key is in the second of two files, so this passes only if repeated --trust
      // options add up. The first file is written just below, still before the child starts.
      args.insert(args.end(), {"--trust", dir_.Path("other.pub"), "--trust", trusted_});
      const std::string other = vexor::testing::PublicKeysText({vexor::testing::OtherSignerSecret()});
      Write(dir_.Path("other.pub"), Bytes(other.begin(), other.end()));
    }
    auto flash = StartFlash(args, options);
    EXPECT_EQ(flash->Wait(), 0) << flash->Err();
    EXPECT_EQ(sim->Wait(), 0);
    const std::vector<json> records = Records(report);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "ok");
    EXPECT_EQ(records[0]["signer"], fingerprint);
    EXPECT_EQ(records[0]["signature"], "valid");
    EXPECT_EQ(vexor::testing::RecordSchemaFailures(report), "");
  }
}

TEST_F(FlashTrustTest, AnUntrustedImageIsRefusedBeforeThePortIsOpened) {
  Bytes tampered = vexor::testing::ReadFile(signed_);
  // Flips a single bit 77 bytes into the payload, past the 1000 leading bytes and the signature
  // block. The block itself stays intact, so the image counts as signed but invalid rather than
  // unsigned.
  tampered[1000 + vexor::kSignatureBlockSize + 77] ^= 0x04;
  Write(dir_.Path("tampered.img"), tampered);
  Write(dir_.Path("stranger.img"),
        vexor::testing::SignedImageBytes(Pattern(1000, 3), Pattern(kPayload, 5), kDescription,
                                         vexor::testing::OtherSignerSecret()));
  const std::string missing = dir_.Path("missing.pub");
  const struct {
    std::string name;
    std::string image;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    // A fragment that must appear both in the child's error text and in the record's reason.
    std::string reason;
    // The expected signature state, except for the row "signed by a key not trusted": the check
    // below picks that row by its name and expects "valid", so renaming it means changing both
    // places.
    std::string signature;
  } cases[] = {
      {"unsigned", image_, {"--trust", trusted_}, {}, "it is unsigned", "unsigned"},
      {"changed after signing", dir_.Path("tampered.img"), {"--trust", trusted_}, {},
       "its signature does not match its contents", "invalid"},
      {"signed by a key not trusted", dir_.Path("stranger.img"), {"--trust", trusted_}, {},
       "a key not trusted here", "unsigned"},
      {"a --trust file that cannot be read", signed_, {"--trust", missing}, {},
       "cannot read '" + missing + "'", "valid"},
      {"a VEXOR_TRUSTED_KEYS file that cannot be read", signed_, {},
       {{"VEXOR_TRUSTED_KEYS", missing}}, "(VEXOR_TRUSTED_KEYS): cannot read '" + missing + "'",
       "valid"},
      {"another release than the one expected", signed_,
       {"--expect-sha256", std::string(64, '0')}, {}, "not the expected " + std::string(64, '0'),
       "valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair device;
    // The case name becomes the file name, so names must be unique and free of slashes.
    const std::string report = dir_.Path(c.name + ".jsonl");
    std::vector<std::string> args = {"-p", device.slavePath, "-i", c.image, "--report", report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildOptions options;
    options.environment = c.environment;
    auto flash = StartFlash(args, options);
    EXPECT_EQ(flash->Wait(), kUntrusted) << flash->Err();
    EXPECT_TRUE(Contains(flash->Err(), c.reason)) << flash->Err();
    // No waiting is needed: the child has already ended, so whatever it sent would be here by now.
    EXPECT_TRUE(device.Receive(1, std::chrono::milliseconds(0)).empty()) << "a poll went out";
    const std::vector<json> records = Records(report);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "untrusted");
    EXPECT_EQ(records[0]["exit_status"], kUntrusted);
    EXPECT_EQ(records[0]["port"], device.slavePath);
    EXPECT_TRUE(Contains(records[0]["reason"].get<std::string>(), c.reason)) << records[0];
    // A signature that is valid names its signer even when its key is not trusted.
    const bool wasValid = c.signature == "valid" || c.name == "signed by a key not trusted";
    EXPECT_EQ(records[0]["signature"], wasValid ? "valid" : c.signature);
    // An unsigned or altered image must leave the signer without a string, so that no key is
    // credited with contents it did not sign.
    EXPECT_EQ(records[0]["signer"].is_string(), wasValid);
    // The refused contents are still identified by their hash, even when the trust file was what
    // could not be read.
    EXPECT_EQ(records[0]["region_sha256"], vexor::testing::RegionSha256Of(c.image, kRegion));
    EXPECT_EQ(vexor::testing::RecordSchemaFailures(report), "");
  }
}

// The image replaced once the update has started: the version the first request finds must pass
// the check too, and the record names that version, not the one checked at the start.
TEST_F(FlashTrustTest, AFileReplacedBeforeTheFirstRequestMustPassTheCheckToo) {
  PtyPair device;
  const std::string report = dir_.Path("replaced.jsonl");
  auto flash = StartFlash(
      {"-p", device.slavePath, "-i", signed_, "--trust", trusted_, "--report", report});
  // Reaching step 2 and then sending a poll shows that the check at the start has passed.
  // Replacing the file any earlier could make that first check refuse it, and the later one would
  // go untested.
  ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Err();
  ASSERT_EQ(device.Receive(5).size(), 5u) << "no poll came";
  // The leading part grows by the size of the missing signature block, so the replacement is as
  // long as the signed image and differs in layout only by lacking a signature. Payload pattern 6
  // instead of 5 gives it another region hash, which lets the record show which version it
  // describes.
  Write(signed_, vexor::testing::ImageBytes(Pattern(1000 + vexor::kSignatureBlockSize, 3),
                                            Pattern(kPayload, 6), kDescription));
  // The first request, for block 0, is what makes the updater look at the file again.
  device.Send("ASK100 000\r");
  EXPECT_EQ(flash->Wait(), kUntrusted) << flash->Err();
  EXPECT_TRUE(Contains(flash->Err(), "untrusted image '" + signed_ + "': it is unsigned"))
      << flash->Err();
  EXPECT_TRUE(device.Receive(1, std::chrono::milliseconds(200)).empty()) << "a block was served";
  const std::vector<json> records = Records(report);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"], "untrusted");
  EXPECT_EQ(records[0]["signature"], "unsigned");
  EXPECT_EQ(records[0]["region_sha256"], vexor::testing::RegionSha256Of(signed_, kRegion));
  EXPECT_EQ(vexor::testing::RecordSchemaFailures(report), "");
}

}  // namespace
