#include "PosixFileText.h"

#include <fstream>

namespace vexor::serial {

std::optional<std::string> ReadFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // istream::read, not istreambuf_iterator: libstdc++'s file buffer throws on a failed read,
  // and only the stream's own reads turn that into badbit.
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace vexor::serial
