#include "DeviceLines.h"

#include <cstdio>
#include <random>

namespace vexor::sim {
namespace {

constexpr std::uint32_t kGarbageSeed = 20160602;

bool IsLineBreak(std::uint8_t byte) {
  return byte == '\r' || byte == '\n';
}

bool StartsWithCommand(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at + 3 > bytes.size()) return false;
  std::string_view head(reinterpret_cast<const char*>(bytes.data() + at), 3);
  return head == "ASK" || head == "Err";
}

}  // namespace

std::optional<LineEnd> ParseLineEnd(std::string_view name) {
  if (name == "cr") return LineEnd::Cr;
  if (name == "lf") return LineEnd::Lf;
  if (name == "crlf") return LineEnd::CrLf;
  return std::nullopt;
}

std::string_view LineEndBytes(LineEnd end) {
  switch (end) {
    case LineEnd::Cr:
      return "\r";
    case LineEnd::Lf:
      return "\n";
    case LineEnd::CrLf:
      return "\r\n";
  }
  return "\r";
}

std::string RequestLine(std::int32_t size, std::int32_t number, LineEnd end) {
  char text[16];
  std::snprintf(text, sizeof text, "ASK%03X %03d", static_cast<unsigned>(size) & 0xFFF,
                static_cast<int>(number % 1000));
  return text + std::string(LineEndBytes(end));
}

std::string ErrorLine(std::int32_t code, LineEnd end) {
  char text[16];
  std::snprintf(text, sizeof text, "Err   %3d", static_cast<int>(code % 1000));
  return text + std::string(LineEndBytes(end));
}

std::string TagLine(std::uint32_t n, LineEnd end) {
  return "TAG none " + std::to_string(n) + std::string(LineEndBytes(end));
}

std::vector<std::uint8_t> MakeGarbage(std::size_t count) {
  // mt19937's output sequence is fixed by the standard, unlike the distributions, so the raw
  // words are used directly to keep the noise identical everywhere.
  std::mt19937 random(kGarbageSeed);
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t at = 0; at < count; ++at) {
    std::uint32_t word = random();
    // About one byte in 24 breaks the line, so the host sees many short lines as well as long
    // ones that overflow its 255-byte line buffer; now and then a command word is dropped in,
    // which the host must ignore wherever it does not start a line.
    switch (word % 48) {
      case 0:
        bytes[at] = '\r';
        break;
      case 1:
        bytes[at] = '\n';
        break;
      case 2:
        bytes[at] = 0;
        break;
      case 3:
        for (char c : std::string_view(word & 0x100 ? "ASK" : "Err")) {
          if (at < count) bytes[at++] = static_cast<std::uint8_t>(c);
        }
        --at;
        break;
      default:
        bytes[at] = static_cast<std::uint8_t>(word >> 8);
    }
  }
  // A line that happens to start with a command gets its first byte changed; 'x' breaks no line,
  // so no new line start appears.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    bool lineStart = at == 0 || IsLineBreak(bytes[at - 1]);
    if (lineStart && StartsWithCommand(bytes, at)) bytes[at] = 'x';
  }
  return bytes;
}

}  // namespace vexor::sim
