// vexor-pack: appends a firmware image to a file (or writes a bare image file), and tells what
// a file carries.
#include <iostream>
#include <stdexcept>
#include <string>

#include "BlockReach.h"
#include "CheckedImage.h"
#include "DescriptionText.h"
#include "ImageContainer.h"
#include "ImageInfo.h"
#include "ImageInfoText.h"
#include "ImagePacker.h"
#include "KeyPairFiles.h"
#include "PackExitCodes.h"
#include "PackOptions.h"
#include "PrintableText.h"
#include "ProgramArguments.h"

namespace {

using namespace vexor::pack;

// Warnings go to the error stream, so standard output carries just the result, and they leave the
// exit status at kExitOk.
void Warn(const std::string& message) {
  std::cerr << "vexor-pack: warning: " << vexor::EscapeControls(message) << "\n";
}

// The same lines as the one-file flasher's --info, the region's SHA-256 included.
int PrintInfo(const std::string& path) {
  const vexor::CheckedImage image = vexor::CheckImage(path);
  std::cout << vexor::ImageInfoText(image);
  return kExitOk;
}

// What is packed but likely a mistake: the file is written all the same.
void WarnAboutContents(const PackRequest& request, const PackSummary& summary) {
  if (summary.payloadSize == 0) {
    Warn("the payload '" + request.payloadPath + "' is empty: the device gets no firmware");
  }
  // A description such as "firmware" without any blank is warned about too, not only one that
  // begins with a blank.
  if (vexor::DeviceName(request.description).empty()) {
    Warn(
        "the device name is empty (it is the description up to its first blank, and the "
        "description has none or starts with one): the identity record names no model");
  }
  // The payload comes first in the region, so its size is also the offset where it ends, which is
  // what a block size has to reach.
  if (!vexor::FindLeastBlock(summary.regionSize, static_cast<std::int64_t>(summary.payloadSize))) {
    Warn("no block size reaches the payload's end (byte " + std::to_string(summary.payloadSize) +
         " of the region's " + std::to_string(summary.regionSize) +
         "): a device cannot pull the whole firmware; a description a few bytes longer or "
         "shorter changes that");
  }
  // The description is in Windows-1251 by now, one byte a character, so this size is also its
  // length in characters. A description of exactly kCaptionLimit bytes gets no warning.
  if (request.description.size() > kCaptionLimit) {
    Warn("the description is " + std::to_string(request.description.size()) +
         " bytes; the window's caption shows only one character when it is over " +
         std::to_string(kCaptionLimit));
  }
}

// Pack comes first because the warnings need its summary. When it throws, neither a warning nor
// the "wrote" line appears.
int PackAndTell(const PackRequest& request) {
  const PackSummary summary = Pack(request);
  WarnAboutContents(request, summary);
  // The path is UTF-8 and the description Windows-1251, hence a different function for each. The
  // count is of stored bytes: a Cyrillic letter counts as one here, though it takes two in UTF-8.
  std::cout << "wrote " << vexor::EscapeControls(request.outputPath) << ": region of "
            << summary.regionSize << " bytes, description \""
            << vexor::PrintableText(request.description) << "\" (" << request.description.size()
            << " bytes), payload of " << summary.payloadSize << " bytes"
            << (summary.signer.empty() ? "" : ", signed by " + summary.signer) << "\n";
  return kExitOk;
}

// The private key's bytes go to its file only, never to the terminal.
int NewKey(const std::string& name) {
  // Throws when either file exists or cannot be written, so the message below appears only once
  // both are there.
  const KeyPairFiles files = WriteNewKeyPair(name);
  std::cout << "wrote " << vexor::EscapeControls(files.privatePath) << " (the private key: keep it to yourself) and "
            << vexor::EscapeControls(files.publicPath) << " (the public key, fingerprint " << files.fingerprint
            << ", for the stations that trust it)\n";
  return kExitOk;
}

// Packing leaves the switch by break and is done after it, which also gives the function a return
// on every path.
int Run(const PackCommand& command) {
  switch (command.action) {
    case PackCommand::Action::kHelp:
      std::cout << kPackUsage;
      return kExitOk;
    case PackCommand::Action::kVersion:
      std::cout << "vexor-pack " VEXOR_VERSION "\n";
      return kExitOk;
    case PackCommand::Action::kInfo:
      return PrintInfo(command.infoPath);
    case PackCommand::Action::kNewKey:
      return NewKey(command.keyName);
    case PackCommand::Action::kPack:
      break;
  }
  return PackAndTell(command.request);
}

}  // namespace

// Parsing finishes before Run starts, so a usage error is reported before any packing or key
// making. The handlers run from particular to general: std::exception placed first would also
// catch UsageError and turn status 64 into 1.
int main(int argc, char** argv) {
  // Every failure is one line, so scripts can show it as it is.
  try {
    return Run(ParsePackCommand(vexor::ProgramArguments(argc, argv)));
  } catch (const UsageError& error) {
    std::cerr << "vexor-pack: " << vexor::EscapeControls(error.what())
              << " (try 'vexor-pack --help')\n";
    return kExitUsage;
  } catch (const DescriptionRefused& error) {
    // Same status as a usage error but without the pointer to --help: the options were understood,
    // only the text cannot be stored.
    std::cerr << "vexor-pack: " << vexor::EscapeControls(error.what()) << "\n";
    return kExitUsage;
  } catch (const RegionTooLarge& error) {
    std::cerr << "vexor-pack: " << vexor::EscapeControls(error.what()) << "\n";
    return kExitRegionTooLarge;
  } catch (const std::exception& error) {
    // Takes whatever the handlers above do not, such as the std::runtime_error from
    // WriteNewKeyPair.
    std::cerr << "vexor-pack: " << vexor::EscapeControls(error.what()) << "\n";
    return kExitFileError;
  }
}
