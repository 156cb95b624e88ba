/*
 * Decides whether a checked image may be served under the configured trust. The decision is made
 * as a text, empty for acceptance, and RequireTrusted turns a non-empty one into an exception. The
 * expected hash and the signer are separate conditions, and when both are configured both must
 * hold.
 */
#include "ImageTrust.h"

#include <algorithm>
#include <cctype>

#include "SignatureBlock.h"

namespace vexor {
namespace {

// Why the signature does not vouch for the region, or "" when it does.
std::string SignatureProblem(const CheckedImage& image) {
  switch (image.signature) {
    case SignatureState::Valid:
      return "";
    case SignatureState::Unsigned:
      return "it is unsigned";
    case SignatureState::Mismatch:
      return "its signature does not match its contents (changed after signing)";
    case SignatureState::CutShort:
      return "its signature block is cut short";
    case SignatureState::OtherVersion:
      return "its signature block is of a version this program does not read";
  }
  // A state outside the cases above still yields a reason, so it is refused rather than taken as
  // valid.
  return "its signature cannot be read";
}

}  // namespace

std::string TrustRefusal(const CheckedImage& image, const ImageTrust& trust) {
  const std::string refused = "untrusted image '" + image.path + "': ";
  // The comparison is exact, so the expected hash must already be in lower case, as ExpectedSha256
  // returns it.
  if (trust.expectedSha256 && image.regionSha256 != *trust.expectedSha256) {
    return refused + "its SHA-256 is " + image.regionSha256 + ", not the expected " +
           *trust.expectedSha256;
  }
  // Without a signer check, even an unsigned or mismatched signature passes from here on.
  if (!trust.signerChecked) return "";
  if (std::string problem = SignatureProblem(image); !problem.empty()) return refused + problem;
  // The signer is dereferenced only after the state has proved Valid, and this relies on a Valid
  // image carrying its key. An empty key list finds no match and refuses.
  if (std::find(trust.keys.begin(), trust.keys.end(), *image.signer) == trust.keys.end()) {
    return refused + "signed by " + KeyFingerprint(*image.signer) + ", a key not trusted here";
  }
  return "";
}

void RequireTrusted(std::shared_ptr<const CheckedImage> image, const ImageTrust& trust) {
  if (std::string refusal = TrustRefusal(*image, trust); !refusal.empty()) {
    // The refusal text is complete before the pointer is moved into the exception, which keeps the
    // image alive for whoever catches it.
    throw UntrustedImage(refusal, std::move(image));
  }
}

std::string ExpectedSha256(const std::string& text) {
  std::string hash = text;
  // The cast to unsigned char is needed because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool hex = hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) {
                     return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                   });
  if (!hex) {
    throw std::runtime_error("--expect-sha256 '" + text +
                             "' is not a SHA-256 (64 hexadecimal digits)");
  }
  return hash;
}

}  // namespace vexor
