// The keys built into the window (cmake -DVEXOR_TRUSTED_KEYS=FILE): a one-file updater serves
// only images they signed. Built without such a file, the program trusts no key in particular
// and serves every image, as it always did.
#pragma once

#include "ImageTrust.h"

namespace vexor {

ImageTrust BuiltInImageTrust();

}  // namespace vexor
