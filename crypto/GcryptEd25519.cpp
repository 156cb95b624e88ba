/*
 * Turns fixed-size byte arrays into libgcrypt S-expressions, runs the key, signing and checking
 * operations on them, and copies the results back out as plain arrays. Each public function calls
 * EnsureGcryptReady before its first libgcrypt call and keeps no state of its own between calls.
 * Expressions are held in Sexp, so an exception on the way releases those already built. Key
 * making, derivation and signing report a libgcrypt error by throwing through Check, while
 * verification turns it into false.
 */
#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string>

#include "Ed25519.h"
#include "GcryptLibrary.h"

namespace vexor {
namespace {

// An S-expression owned for its scope.
class Sexp {
 public:
  Sexp() = default;
  explicit Sexp(gcry_sexp_t sexp) : sexp_(sexp) {}
  ~Sexp() { gcry_sexp_release(sexp_); }
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  // For libgcrypt calls that store a new expression through a pointer. The old handle is
  // overwritten without being released, so pass only a Sexp that is still empty.
  gcry_sexp_t* Out() { return &sexp_; }
  gcry_sexp_t get() const { return sexp_; }

 private:
  gcry_sexp_t sexp_ = nullptr;
};

void Check(gcry_error_t error, const char* what) {
  if (error) throw std::runtime_error(std::string(what) + ": " + gcry_strerror(error));
}

// The bytes libgcrypt hands out for a value of `size` bytes, less the leading 0x40 it puts before
// a compressed point; empty when there are none.
std::span<const std::uint8_t> WithoutPointMark(const void* data, std::size_t length,
                                               std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!bytes) return {};
  // The length is tested as well as the mark: 33 bytes starting with 0x40 lose the first, but a
  // 32-byte value that happens to start with 0x40 stays whole.
  if (length == size + 1 && bytes[0] == 0x40) return {bytes + 1, size};
  return {bytes, length};
}

// The `size` bytes of the token named `name` inside sexp.
template <std::size_t size>
std::array<std::uint8_t, size> Token(gcry_sexp_t sexp, const char* name) {
  Sexp list(gcry_sexp_find_token(sexp, name, 0));
  std::size_t length = 0;
  // The data pointer leads into list's own storage, so the bytes must be copied before list goes
  // out of scope.
  const char* data = list.get() ? gcry_sexp_nth_data(list.get(), 1, &length) : nullptr;
  const std::span<const std::uint8_t> value = WithoutPointMark(data, length, size);
  // A missing token arrives here as an empty span, so absence and a wrong length both throw.
  if (value.size() != size) throw std::runtime_error(std::string("Ed25519: no ") + name);
  std::array<std::uint8_t, size> bytes;
  std::copy_n(value.begin(), size, bytes.begin());
  return bytes;
}

void BuildSecretKey(Sexp& key, const Ed25519Secret& secret) {
  // %b takes an int length followed by a pointer, hence the cast from size_t.
  Check(gcry_sexp_build(key.Out(), nullptr,
                        "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                        static_cast<int>(secret.size()), secret.data()),
        "Ed25519 key");
}

// The message as Ed25519 signs it: whole, hashed inside the scheme with SHA-512.
gcry_error_t BuildMessage(Sexp& data, std::span<const std::uint8_t> message) {
  return gcry_sexp_build(data.Out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                         static_cast<int>(message.size()), message.data());
}

}  // namespace

Ed25519KeyPair NewEd25519KeyPair() {
  EnsureGcryptReady();
  Sexp parameters;
  Check(gcry_sexp_build(parameters.Out(), nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"),
        "Ed25519 key generation");
  Sexp pair;
  Check(gcry_pk_genkey(pair.Out(), parameters.get()), "Ed25519 key generation");
  // The search returns a new expression, which needs its own release apart from pair's. Both d and
  // q are read from it.
  Sexp secretPart(gcry_sexp_find_token(pair.get(), "private-key", 0));
  if (!secretPart.get()) throw std::runtime_error("Ed25519 key generation: no private key");
  Ed25519KeyPair keys;
  keys.secret = Token<32>(secretPart.get(), "d");
  keys.publicKey = Token<32>(secretPart.get(), "q");
  return keys;
}

Ed25519PublicKey Ed25519PublicKeyOf(const Ed25519Secret& secret) {
  EnsureGcryptReady();
  Sexp key;
  BuildSecretKey(key, secret);
  gcry_ctx_t context = nullptr;
  Check(gcry_mpi_ec_new(&context, key.get(), nullptr), "Ed25519 key");
  // Asks for the point in its compressed EdDSA encoding, computed from d. The final 1 requests a
  // copy, which lets the context be released before q is read.
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", context, 1);
  gcry_ctx_release(context);
  if (!q) throw std::runtime_error("Ed25519 key: no public key");
  unsigned int bits = 0;
  const void* data = gcry_mpi_get_opaque(q, &bits);
  // The length comes in bits and is rounded up to bytes: 264 bits give 33, mark included, and 256
  // give 32. The span points into q, so q is released only after the copy, and by hand on both
  // paths.
  const std::span<const std::uint8_t> value = WithoutPointMark(data, (bits + 7) / 8, 32);
  if (value.size() != 32) {
    gcry_mpi_release(q);
    throw std::runtime_error("Ed25519 key: bad public key");
  }
  Ed25519PublicKey publicKey;
  std::copy_n(value.begin(), 32, publicKey.begin());
  gcry_mpi_release(q);
  return publicKey;
}

Ed25519Signature SignEd25519(const Ed25519Secret& secret, std::span<const std::uint8_t> message) {
  EnsureGcryptReady();
  // Signing needs the public key too; libgcrypt derives it from d when q is left out, and a
  // signature made that way checks against the q it derived.
  Sexp key;
  BuildSecretKey(key, secret);
  Sexp data;
  Check(BuildMessage(data, message), "Ed25519 signing");
  Sexp signature;
  Check(gcry_pk_sign(signature.Out(), data.get(), key.get()), "Ed25519 signing");
  const auto r = Token<32>(signature.get(), "r");
  const auto s = Token<32>(signature.get(), "s");
  Ed25519Signature bytes;
  // The signature is r in bytes 0 to 31, then s in bytes 32 to 63; VerifyEd25519 splits it at the
  // same place.
  std::copy(r.begin(), r.end(), bytes.begin());
  std::copy(s.begin(), s.end(), bytes.begin() + 32);
  return bytes;
}

bool VerifyEd25519(const Ed25519PublicKey& publicKey, std::span<const std::uint8_t> message,
                   const Ed25519Signature& signature) {
  EnsureGcryptReady();
  Sexp key;
  Sexp data;
  Sexp sig;
  if (gcry_sexp_build(key.Out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(publicKey.size()), publicKey.data()) ||
      BuildMessage(data, message) ||
      gcry_sexp_build(sig.Out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                      32, signature.data() + 32)) {
    return false;
  }
  // Zero means the signature matches; a mismatch and any other libgcrypt error both give false.
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace vexor
