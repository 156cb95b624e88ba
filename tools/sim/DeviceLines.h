// The text the simulated device sends: block requests, error reports, test-mode answers and
// deliberate line noise. Every line is bytes for the host, never transcoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::sim {

enum class LineEnd { Cr, Lf, CrLf };

// "cr", "lf" or "crlf"; nullopt for anything else.
std::optional<LineEnd> ParseLineEnd(std::string_view name);
std::string_view LineEndBytes(LineEnd end);

// "ASK" + size as three upper-case hex digits + " " + number as three decimal digits + line end,
// e.g. "ASK100 001\r". size must be 0..0xFFF and number 0..999.
std::string RequestLine(std::int32_t size, std::int32_t number, LineEnd end);

// "Err" + three blanks + the code right-aligned in three characters + line end ("Err     1\r").
// code must be 0..999.
std::string ErrorLine(std::int32_t code, LineEnd end);

// The answer to the n-th ask byte in test mode (n counts from 1): "TAG none n" + line end. The
// counter lets a test tell which ask was answered.
std::string TagLine(std::uint32_t n, LineEnd end);

// Line noise from a fixed seed, the same on every run: any byte value including CR, LF and NUL,
// but no line of it (counting a line from the start or from any CR or LF) begins with "ASK" or
// "Err", so the host has nothing to act on. The caller ends the last line with a CR.
std::vector<std::uint8_t> MakeGarbage(std::size_t count);

}  // namespace vexor::sim
