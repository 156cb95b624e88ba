// vexor-pack's exit statuses, the one place they are defined (--help and the README list them).
#pragma once

namespace vexor::pack {

inline constexpr int kExitOk = 0;         // OUT written (warnings aside), or --info printed
inline constexpr int kExitFileError = 1;  // a file cannot be read or written, or carries no image
inline constexpr int kExitRegionTooLarge = 2;  // the device could not fetch the whole region
inline constexpr int kExitUsage = 64;  // an unknown option, a missing value, or a description
                                       // that cannot be stored

}  // namespace vexor::pack
