// What a file's image holds, as the programs print it for people (vexor-pack --info, the
// one-file flasher's --info): one "name: value" line each.
#pragma once

#include <cstdint>
#include <string>

#include "CheckedImage.h"
#include "ImageInfo.h"

namespace vexor {

// The smallest block size a device can pull the image with, and what it pulls:
// "0x015 (21 bytes: blocks 0 to 998 cover the region)", with the last request where one is
// needed, or only the payload and part of what follows it when no size reaches the region's
// end, or why there is none.
std::string LeastBlockText(const ImageInfo& info);

// The lines, each ending in "\n"; the SHA-256 line only when sha256 is given. Texts decoded
// from Windows-1251.
std::string ImageInfoText(const std::string& path, const ImageInfo& info,
                          const std::string& sha256 = "");
// The same for a checked image, its SHA-256 and its signature ("signature:    unsigned") included.
std::string ImageInfoText(const CheckedImage& image);

}  // namespace vexor
