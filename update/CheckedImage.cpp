/*
 * Checks an image file and remembers the result for the version last seen. CheckImage reads the
 * trailer first, because its total says how many bytes to load; the hash and the signature check
 * then work on that same buffer. ImageChecker repeats this only when the open file's identity
 * differs from the remembered one, and hands out shared pointers, so an update keeps its result
 * after a newer version replaces it.
 */
#include "CheckedImage.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "Sha256.h"
#include "SignatureBlock.h"

namespace vexor {
namespace {

// The region's T bytes at once: the signature covers them whole (an Ed25519 signature is made
// over the message itself, not a running hash), and a region is at most kMaxRegionSize bytes.
std::vector<std::uint8_t> ReadRegion(ImageRequestReader& file, const std::string& path,
                                     std::int32_t total) {
  std::vector<std::uint8_t> region(static_cast<std::size_t>(total));
  if (file.ReadBlock(0, total, region) != total) {
    throw std::runtime_error("cannot read '" + path + "': it changed while being read");
  }
  return region;
}

std::string Sha256Of(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

void CheckSignature(ImageRequestReader& file, std::span<const std::uint8_t> region,
                    CheckedImage& checked) {
  std::array<std::uint8_t, kSignatureBlockSize> before{};
  const auto got = file.ReadBeforeRegion(checked.info.total, before);
  // Only the bytes really read are passed on, so the zeros left in the buffer are not taken for
  // part of a block.
  const SignatureRead read =
      ReadSignatureBlock(std::span<const std::uint8_t>(before).first(static_cast<std::size_t>(got)));
  switch (read.finding) {
    case SignatureFinding::Unsigned:
      checked.signature = SignatureState::Unsigned;
      return;
    case SignatureFinding::CutShort:
      checked.signature = SignatureState::CutShort;
      return;
    case SignatureFinding::OtherVersion:
      checked.signature = SignatureState::OtherVersion;
      return;
    case SignatureFinding::Found:
      break;
  }
  // Set before the verification, so a mismatch names its key too; the other findings leave it
  // empty.
  checked.signer = read.block.signer;
  checked.signature = VerifyEd25519(read.block.signer, region, read.block.signature)
                          ? SignatureState::Valid
                          : SignatureState::Mismatch;
}

}  // namespace

CheckedImage CheckImage(ImageRequestReader& file, const std::string& path) {
  CheckedImage checked;
  checked.path = path;
  checked.info = ReadImageInfo(file, path);
  checked.identity = file.Identity();
  const std::vector<std::uint8_t> region = ReadRegion(file, path, checked.info.total);
  checked.regionSha256 = Sha256Of(region);
  CheckSignature(file, region, checked);
  return checked;
}

CheckedImage CheckImage(const std::string& path) {
  ImageRequestReader file(path);
  return CheckImage(file, path);
}

std::string SignatureText(const CheckedImage& image) {
  switch (image.signature) {
    case SignatureState::Valid:
      // The signer can be dereferenced here because CheckSignature sets it before it sets Valid.
      return "signed by " + KeyFingerprint(*image.signer) + ": valid";
    case SignatureState::Mismatch:
      return "signature does not match";
    case SignatureState::CutShort:
      return "signature block cut short";
    case SignatureState::OtherVersion:
      return "signature block of a version this program does not read";
    case SignatureState::Unsigned:
      break;
  }
  return "unsigned";
}

ImageChecker::ImageChecker(std::shared_ptr<const CheckedImage> first, TrustCheck trust)
    : last_(std::move(first)), trust_(std::move(trust)) {}

std::shared_ptr<const CheckedImage> ImageChecker::Check(ImageRequestReader& file) {
  // Held through the whole check, so threads that meet a new version together wait for one result
  // instead of each reading the file. `trust` runs under this lock too and must not call back into
  // this checker.
  std::lock_guard lock(mutex_);
  if (last_->identity != file.Identity()) {
    auto checked = std::make_shared<const CheckedImage>(CheckImage(file, last_->path));
    // Comes before last_ is replaced: if it throws, the earlier version stays the remembered one.
    if (trust_) trust_(checked);
    last_ = std::move(checked);
  }
  return last_;
}

std::shared_ptr<const CheckedImage> ImageChecker::Last() {
  std::lock_guard lock(mutex_);
  return last_;
}

}  // namespace vexor
