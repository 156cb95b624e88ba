/*
 * Creates a key pair as two files sharing a base name, private one first, and takes the private
 * file away again if the public one fails.
 */
#include "KeyPairFiles.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Ed25519.h"
#include "FileWrite.h"
#include "KeyText.h"
#include "SignatureBlock.h"
#include "Utf8Path.h"

namespace vexor::pack {

KeyPairFiles WriteNewKeyPair(const std::string& name) {
  KeyPairFiles files{name + ".key", name + ".pub", ""};
  std::error_code ignored;
  // Both names must be free before a key exists: a pair is never half new, half old.
  if (std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(files.publicPath), ignored))) {
    throw std::runtime_error("cannot write '" + files.publicPath +
                             "': it exists (a key pair is never written over)");
  }
  const Ed25519KeyPair pair = NewEd25519KeyPair();
  const std::string secretText = PrivateKeyFileText(pair.secret);
  WriteNewFile(files.privatePath, secretText, true);
  try {
    // The public text is built inside the try as well, so a failure there also removes the private
    // file.
    WriteNewFile(files.publicPath, PublicKeyFileText(pair.publicKey, name), false);
  } catch (...) {
    // The error_code form does not throw on a failed removal, so the caller still gets the
    // original error.
    std::filesystem::remove(PathFromUtf8(files.privatePath), ignored);
    throw;
  }
  files.fingerprint = KeyFingerprint(pair.publicKey);
  return files;
}

}  // namespace vexor::pack
