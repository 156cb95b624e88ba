// Ed25519 signatures (RFC 8032), by libgcrypt: keys are the 32-byte secret seed and the 32-byte
// public key, signatures 64 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vexor {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Secret = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct Ed25519KeyPair {
  Ed25519Secret secret;
  Ed25519PublicKey publicKey;
};

// A new key pair from the system's strong random source. Throws std::runtime_error.
Ed25519KeyPair NewEd25519KeyPair();

// The public key that belongs to a secret. Throws std::runtime_error.
Ed25519PublicKey Ed25519PublicKeyOf(const Ed25519Secret& secret);

// Signs message. Throws std::runtime_error.
Ed25519Signature SignEd25519(const Ed25519Secret& secret, std::span<const std::uint8_t> message);

// True when signature is publicKey's over exactly message.
bool VerifyEd25519(const Ed25519PublicKey& publicKey, std::span<const std::uint8_t> message,
                   const Ed25519Signature& signature);

}  // namespace vexor
