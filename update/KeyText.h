// Keys as files people keep and read: a public key is one line, "ed25519 " and its 32 bytes as
// 64 hexadecimal digits, with anything after a blank taken as its note; a trusted-keys file is
// such lines, blank lines and comments ("#" to the line's end). A private key file holds one
// line "ed25519-private " and the 32-byte secret in hexadecimal, and is never shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Ed25519.h"

namespace vexor {

// "ed25519 <64 hex digits>"
std::string PublicKeyLine(const Ed25519PublicKey& key);

// A NAME.pub file: a comment naming the key and its fingerprint, then its line.
std::string PublicKeyFileText(const Ed25519PublicKey& key, std::string_view name);

// A NAME.key file.
std::string PrivateKeyFileText(const Ed25519Secret& secret);

// The keys of a trusted-keys (or .pub) file's text; `source` names it in the messages. Throws
// std::runtime_error("'SOURCE' line N: REASON") for a line that is no key, blank or comment.
std::vector<Ed25519PublicKey> ParsePublicKeys(std::string_view text, const std::string& source);

// The same, from the file at path; throws "cannot read 'PATH': REASON" when it cannot be read.
std::vector<Ed25519PublicKey> ReadPublicKeys(const std::string& path);

// The secret of a private key file. The messages name the file, never its contents.
Ed25519Secret ReadPrivateKey(const std::string& path);

}  // namespace vexor
