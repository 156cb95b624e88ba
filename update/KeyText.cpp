/*
 * Converts Ed25519 keys to and from their text form, a tag word followed by hexadecimal digits.
 * Writing composes the tag and the digits; reading cuts the text into lines, splits each into two
 * words, and matches the tag before decoding the digits. The parsers work on string views into the
 * loaded text, so that text has to live until the key bytes are copied out. Public key files may
 * hold several keys, and one bad line rejects the whole file, while a private key file is judged
 * by its first meaningful line.
 */
#include "KeyText.h"

#include <optional>
#include <stdexcept>

#include "FileWrite.h"
#include "SignatureBlock.h"

namespace vexor {
namespace {

constexpr std::string_view kPublicTag = "ed25519";
constexpr std::string_view kPrivateTag = "ed25519-private";

template <std::size_t N>
std::string HexOf(const std::array<std::uint8_t, N>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : bytes) {
    // High half first: byte 0xA5 becomes "a5", the order BytesOfHex reads back.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// Accepts both letter cases; -1 marks a character that is no hexadecimal digit.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> BytesOfHex(std::string_view hex) {
  // The exact length is required up front, which keeps the indexing below in range: 32 bytes need
  // 64 digits.
  if (hex.size() != 2 * N) return std::nullopt;
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    const int high = DigitValue(hex[2 * i]), low = DigitValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits "a5" give 10 << 4 | 5, which is 165.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

bool IsBlank(char c) {
  // Counting '\r' as a blank lets files with Windows line ends parse like the others.
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The line's first two words; the rest is a note.
std::pair<std::string_view, std::string_view> FirstTwoWords(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  const std::string_view first = line.substr(0, end);
  // Trimming here lets several blanks or tabs stand between the tag and the digits.
  std::string_view rest = Trimmed(line.substr(end));
  end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  return {first, rest.substr(0, end)};
}

std::string TextOf(const std::vector<char>& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::string PublicKeyLine(const Ed25519PublicKey& key) {
  return std::string(kPublicTag) + " " + HexOf(key);
}

std::string PublicKeyFileText(const Ed25519PublicKey& key, std::string_view name) {
  return "# vexor public key " + std::string(name) + ", fingerprint " + KeyFingerprint(key) +
         "\n" + PublicKeyLine(key) + "\n";
}

// The returned text contains the secret itself, so it belongs in the key file and not in a log or
// message.
std::string PrivateKeyFileText(const Ed25519Secret& secret) {
  return "# vexor private key: signs images; keep it to its owner\n" + std::string(kPrivateTag) +
         " " + HexOf(secret) + "\n";
}

std::vector<Ed25519PublicKey> ParsePublicKeys(std::string_view text, const std::string& source) {
  std::vector<Ed25519PublicKey> keys;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On a last line without a newline, end is npos and substr takes all that remains.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Counted before blank and comment lines are skipped, so the number in a message matches the
    // line in the file.
    ++number;
    // A '#' cuts the line wherever it stands, even straight after the digits.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    line = Trimmed(line);
    if (line.empty()) continue;
    const auto [tag, hex] = FirstTwoWords(line);
    const auto fail = [&](const std::string& why) {
      throw std::runtime_error("'" + source + "' line " + std::to_string(number) + ": " + why);
    };
    // Tested ahead of the general tag check so that mixing up the two key files gets its own
    // advice. The message does not repeat the line, which holds a secret.
    if (tag == kPrivateTag) fail("a private key, not a public one: give the .pub file");
    if (tag != kPublicTag) fail("not a public key (a key line starts with \"ed25519 \")");
    const std::optional<Ed25519PublicKey> key = BytesOfHex<32>(hex);
    if (!key) fail("the key is not 64 hexadecimal digits");
    keys.push_back(*key);
  }
  // A text of only comments and blank lines gives an empty list, not an error; passed to
  // ImageTrust::Trust, it leaves no signer accepted.
  return keys;
}

std::vector<Ed25519PublicKey> ReadPublicKeys(const std::string& path) {
  return ParsePublicKeys(TextOf(ReadWholeFile(path)), path);
}

Ed25519Secret ReadPrivateKey(const std::string& path) {
  const std::string text = TextOf(ReadWholeFile(path));
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Only a leading '#' makes a comment here; a note after the digits needs a blank before it, or
    // the length check fails.
    if (line.empty() || line.front() == '#') continue;
    const auto [tag, hex] = FirstTwoWords(line);
    if (tag == kPrivateTag) {
      if (const std::optional<Ed25519Secret> secret = BytesOfHex<32>(hex)) return *secret;
    }
    // The first line that is neither blank nor comment decides: with a wrong tag or bad digits,
    // later lines are not tried and the one general message below follows.
    break;
  }
  throw std::runtime_error("'" + path + "' is no vexor private key (made by vexor-pack --new-key)");
}

}  // namespace vexor
