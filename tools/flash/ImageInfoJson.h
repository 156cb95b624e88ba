// --info --json: what the image served would be, as one JSON object for scripts: the same facts
// as the text lines (ImageInfoText.h), numbers as numbers and texts decoded to UTF-8.
#pragma once

#include <string>

#include "CheckedImage.h"

namespace vexor::flash {

// One line, no line end.
std::string ImageInfoJson(const CheckedImage& image);

}  // namespace vexor::flash
