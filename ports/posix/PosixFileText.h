// A small system file read whole (a sysfs attribute, a /proc entry).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexor::serial {

// The file's bytes; nullopt when it cannot be opened or a read fails after the open (sysfs
// answers ENODEV for a device going away, /proc ESRCH for a process that ended).
std::optional<std::string> ReadFileText(const std::filesystem::path& file);

}  // namespace vexor::serial
