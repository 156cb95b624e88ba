// vexor-pack: appends a firmware image to a file (or writes a bare image file), and tells what
// a file carries.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ImageInfo.h"
#include "ImagePacker.h"
#include "TextCodec.h"

namespace {

constexpr const char* kUsage =
    "usage: vexor-pack --payload FW.bin --description TEXT [--base FILE] -o OUT\n"
    "       vexor-pack --info FILE\n"
    "\n"
    "Writes OUT = FILE (none without --base) + payload + description + L + T, where L is the\n"
    "description's length and T the size of all that was appended, both 32-bit little-endian.\n"
    "With --base set to the updater's executable, OUT is a one-file updater carrying the image.\n"
    "The description is stored byte for byte (the window shows it as Windows-1251 text); its\n"
    "first word names the device model. --info prints what a file carries.\n";

// One line, so scripts can show it as it is.
int UsageError(const std::string& message) {
  std::cerr << "vexor-pack: " << message << " (try 'vexor-pack --help')\n";
  return 1;
}

// The smallest block size that reaches the region's end, which the device must use or exceed.
std::string LeastBlockText(std::int64_t total) {
  const std::optional<std::int32_t> size = vexor::SmallestBlockSize(total);
  if (!size) {
    return "none: a region over " + std::to_string(vexor::kMaxRegionSize) +
           " bytes cannot be fetched whole (999 blocks of 0xFFF)";
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%03X", static_cast<unsigned>(*size));
  return std::string(hex) + " (" + std::to_string(*size) +
         " bytes: blocks 0 to 998 cover the region)";
}

int PrintInfo(const std::string& path) {
  vexor::ImageInfo info = vexor::ReadImageInfo(path);
  std::cout << "file:         " << path << " (" << info.fileSize << " bytes)\n"
            << "region start: " << info.regionStart << "\n"
            << "T:            " << info.total << "\n"
            << "L:            " << info.length << "\n"
            << "description:  " << vexor::DecodeCp1251(info.description) << "\n"
            << "device name:  " << vexor::DecodeCp1251(info.deviceName) << "\n"
            << "payload size: " << info.payloadSize << "\n"
            << "least block:  " << LeastBlockText(info.total) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vexor::pack::PackRequest request;
  bool havePayload = false, haveDescription = false, haveOutput = false;
  std::string infoPath;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "vexor-pack 1.0.0\n";
      return 0;
    } else if (arg == "--payload") {
      if (!(havePayload = value(request.payloadPath))) return UsageError("--payload needs a file");
    } else if (arg == "--description") {
      if (!(haveDescription = value(request.description))) {
        return UsageError("--description needs a text");
      }
    } else if (arg == "--base") {
      std::string base;
      if (!value(base)) return UsageError("--base needs a file");
      request.basePath = base;
    } else if (arg == "-o" || arg == "--output") {
      if (!(haveOutput = value(request.outputPath))) return UsageError("-o needs a file");
    } else if (arg == "--info") {
      if (!value(infoPath)) return UsageError("--info needs a file");
    } else {
      return UsageError("unknown argument '" + std::string(arg) + "'");
    }
  }
  try {
    if (!infoPath.empty()) {
      if (havePayload || haveDescription || haveOutput || request.basePath) {
        return UsageError("--info takes no other option");
      }
      return PrintInfo(infoPath);
    }
    if (!havePayload || !haveDescription || !haveOutput) {
      return UsageError("--payload, --description and -o are all needed");
    }
    if (std::string problem = vexor::pack::DescriptionProblem(request.description);
        !problem.empty()) {
      return UsageError(problem);
    }
    if (request.description.size() > vexor::pack::kCaptionLimit) {
      std::cerr << "vexor-pack: warning: the description is " << request.description.size()
                << " bytes; the window's caption shows only one character when it is over "
                << vexor::pack::kCaptionLimit << "\n";
    }
    vexor::pack::Pack(request);
  } catch (const std::exception& error) {
    std::cerr << "vexor-pack: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
