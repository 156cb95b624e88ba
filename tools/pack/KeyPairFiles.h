// A signer's key pair as two files: NAME.key, the private key (readable by its owner only), and
// NAME.pub, the public key stations are told to trust.
#pragma once

#include <string>

namespace vexor::pack {

struct KeyPairFiles {
  std::string privatePath;  // NAME.key
  std::string publicPath;   // NAME.pub
  std::string fingerprint;  // the public key's
};

// Makes a new key pair and writes both files. Neither file is ever written over: when either
// exists (or cannot be written) nothing is left behind. Throws std::runtime_error naming the
// file and the reason.
KeyPairFiles WriteNewKeyPair(const std::string& name);

}  // namespace vexor::pack
