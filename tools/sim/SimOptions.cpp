/*
 * Parses the command line into SimOptions and stops at the first usage error. Flags are handled in
 * the loop itself, while options with a value go through a table of setters, each of which stores
 * the value and returns an error text, empty when the value is good. Rules that involve several
 * options are checked once the loop is done, so the order of arguments does not matter to them.
 * When an error is returned, the options may be half filled or hold placeholder values and must
 * not be used.
 */
#include "SimOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace vexor::sim {

const char* const kSimUsage =
    "usage: vexor-sim --image FILE [options]\n"
    "\n"
    "Plays the device on a pseudo-terminal: prints the terminal's path as the first line,\n"
    "waits for the host's polls, pulls the image's appended region block by block, checks\n"
    "every byte and the identity record, then answers ask bytes in test mode.\n"
    "\n"
    "  --image FILE        the file the host serves (its last T bytes are the region)\n"
    "  --block-size HEX    block size, 1..FFF (default 100)\n"
    "  --polls N           polls to wait for before the first request (default 1)\n"
    "  --line-end END      cr, lf or crlf after each line sent (default cr)\n"
    "  --timeout SECONDS   longest wait for a poll or a frame (default 10)\n"
    "  --linger SECONDS    time in test mode, or 'forever' until hang-up or signal (default 1)\n"
    "  --link PATH         also make PATH a symlink to the terminal (removed at exit)\n"
    "  --timing FILE       write 'size number micros' per block: request to frame end\n"
    "  --summary FILE      write 'requests bytes_to_host bytes_from_host micros' for the\n"
    "                      whole update: first request's first byte to the identity frame's end\n"
    "  --baud N            pace both directions like a line at N baud, 10 bits a byte\n"
    "  --adapter-latency MS  play a USB adapter: bytes to the host leave when 62 are waiting or\n"
    "                      MS ms (1..255) have passed since the first of them\n"
    "  --precise           with --baud: end each paced wait on time, not late by the system's\n"
    "                      wake-up latency (no timer slack, the last stretch spun, as long as\n"
    "                      the wake-ups have lately been late, 0.25 ms at most; costs CPU)\n"
    "  --quiet             print only the first and the final line\n"
    "faults:\n"
    "  --error CODE        send \"Err\" + 3 blanks + CODE in 3 columns after block --error-at\n"
    "  --error-line TEXT   send TEXT as a line instead\n"
    "  --error-at N        the block (request N, counted from 0) after which the error goes\n"
    "  --hangup-at N       close the terminal after block N\n"
    "  --garbage BYTES     send that much line noise before the first request\n"
    "\n"
    "exit status: 0 intact (or the fault delivered), 1 usage or setup error, 2 mismatch or\n"
    "protocol error, 3 timeout, 4 the host hung up early, 128+S stopped by signal S.\n";

namespace {

// Accepts the text only if all of it is one number that fits Int. from_chars skips no blanks and
// takes no plus sign, so " 5", "+5" and "12x" all fail, as does an overflowing value. A minus sign
// is read only for signed types, so callers with a signed Int must check the lower bound
// themselves.
template <typename Int>
std::optional<Int> ParseInt(const std::string& text, int base = 10) {
  Int value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  double seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars also reads "inf" and "nan", hence the finite check. The upper bound of a million
  // seconds keeps the milliseconds at 1e9 or less, well within range for llround.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds < 0 || seconds > 1e6) {
    return std::nullopt;
  }
  // Rounds to the nearest millisecond: "1.5" gives 1500, and "0.0004" gives 0.
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::optional<std::int32_t> ParseBlockSize(std::string text) {
  // The prefix has to go first, because from_chars does not accept it in base 16 and the length
  // limit below counts digits only. "0x100" becomes "100", which is 256, and a bare "0x" becomes
  // empty and fails in ParseInt.
  if (text.starts_with("0x") || text.starts_with("0X")) text.erase(0, 2);
  // Three hex digits cap the size at FFF, so no separate upper check is needed. Leading zeros
  // count: "0100" is refused although its value would fit.
  if (text.size() > 3) return std::nullopt;
  auto size = ParseInt<std::int32_t>(text, 16);
  if (!size || *size < 1) return std::nullopt;
  return size;
}

// Checks the combinations after every option has been read.
std::string CheckCombination(const SimOptions& o) {
  // Help and version need no image, so they skip the remaining rules.
  if (o.help || o.version) return {};
  if (o.image.empty()) return "--image is needed";
  if (o.errorCode && o.errorLine) return "--error and --error-line exclude each other";
  bool error = o.errorCode || o.errorLine;
  // Both or neither: an error without a position is refused, and so is a position without an
  // error. MakeFault depends on this when it picks the line to send.
  if (error != o.errorAt.has_value()) return "--error or --error-line goes with --error-at";
  if (error && o.hangupAt) return "--error and --hangup-at exclude each other";
  if (o.precise && o.baud == 0) return "--precise goes with --baud";
  return {};
}

}  // namespace

// Repeated options overwrite one another, so "--polls 2 --polls 3" leaves 3. Each value is stored
// even when it is bad, and only the returned error marks it as such.
ParsedOptions ParseSimOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  // The setters write through this reference straight into the result that is returned.
  SimOptions& o = parsed.options;
  using Setter = std::function<std::string(const std::string&)>;  // returns an error
  auto need = [](bool ok, std::string message) { return ok ? std::string() : message; };
  // The setters capture locals by reference, so the table must not outlive this call.
  const std::map<std::string, Setter> withValue{
      {"--image",
       [&](const std::string& v) {
         o.image = v;
         return need(!v.empty(), "--image needs a file");
       }},
      {"--block-size",
       [&](const std::string& v) {
         auto size = ParseBlockSize(v);
         // The 0 stands in for a failed parse and lies outside the valid range; the error returned
         // next ends the parsing.
         o.blockSize = size.value_or(0);
         return need(size.has_value(),
                     "--block-size takes 1 to 3 hex digits, 1..FFF, not '" + v + "'");
       }},
      {"--polls",
       [&](const std::string& v) {
         auto n = ParseInt<int>(v);
         o.polls = n.value_or(0);
         return need(n && *n >= 1, "--polls takes a whole number from 1, not '" + v + "'");
       }},
      {"--line-end",
       [&](const std::string& v) {
         auto end = ParseLineEnd(v);
         o.lineEnd = end.value_or(LineEnd::Cr);
         return need(end.has_value(), "--line-end takes cr, lf or crlf, not '" + v + "'");
       }},
      {"--timeout",
       [&](const std::string& v) {
         auto t = ParseSeconds(v);
         o.timeout = t.value_or(std::chrono::milliseconds(0));
         // Tested after rounding to milliseconds, so "0.0004" is refused as 0, while --linger
         // accepts 0.
         return need(t && t->count() > 0, "--timeout takes seconds above 0, not '" + v + "'");
       }},
      {"--linger",
       [&](const std::string& v) {
         if (v == "forever") {
           // An empty optional means no time limit here, unlike in the fault options, where it
           // means the option was not given.
           o.linger.reset();
           return std::string();
         }
         auto t = ParseSeconds(v);
         // A failed parse leaves the same empty value as 'forever', so the error text is what
         // tells the two apart.
         o.linger = t;
         return need(t.has_value(), "--linger takes seconds or 'forever', not '" + v + "'");
       }},
      {"--error",
       [&](const std::string& v) {
         o.errorCode = ParseInt<std::int32_t>(v);
         return need(o.errorCode && *o.errorCode >= 0 && *o.errorCode <= 999,
                     "--error takes a code from 0 to 999, not '" + v + "'");
       }},
      {"--error-line",
       [&](const std::string& v) {
         o.errorLine = v;
         // The line end is appended later from --line-end, so a CR or LF in the text would turn
         // one line into several.
         return need(!v.empty() && v.find_first_of("\r\n") == std::string::npos,
                     "--error-line takes one non-empty line without CR or LF");
       }},
      {"--error-at",
       [&](const std::string& v) {
         o.errorAt = ParseInt<std::int64_t>(v);
         // Only the lower bound can be checked here. The upper one depends on the number of
         // requests, which MakeFault knows once the image has been planned.
         return need(o.errorAt && *o.errorAt >= 0,
                     "--error-at takes a block from 0, not '" + v + "'");
       }},
      {"--hangup-at",
       [&](const std::string& v) {
         o.hangupAt = ParseInt<std::int64_t>(v);
         return need(o.hangupAt && *o.hangupAt >= 0,
                     "--hangup-at takes a block from 0, not '" + v + "'");
       }},
      {"--garbage",
       [&](const std::string& v) {
         auto n = ParseInt<std::size_t>(v);
         o.garbage = n.value_or(0);
         // The unsigned type already rejects a minus sign, so only the upper bound is left to
         // check; 0 is allowed and equals the default.
         return need(n && *n <= 100'000'000, "--garbage takes a byte count, not '" + v + "'");
       }},
      {"--baud",
       [&](const std::string& v) {
         auto n = ParseInt<std::int64_t>(v);
         o.baud = n.value_or(0);
         // 0 is refused because it is the default that means no pacing, and CheckCombination reads
         // it as --baud not given.
         return need(n && *n >= 1 && *n <= 100'000'000,
                     "--baud takes a rate from 1, not '" + v + "'");
       }},
      {"--adapter-latency",
       [&](const std::string& v) {
         auto n = ParseInt<int>(v);
         o.adapterLatency = std::chrono::milliseconds(n.value_or(0));
         return need(n && *n >= 1 && *n <= 255,
                     "--adapter-latency takes milliseconds from 1 to 255, not '" + v + "'");
       }},
      {"--link",
       [&](const std::string& v) {
         o.link = v;
         return need(!v.empty(), "--link needs a path");
       }},
      {"--timing",
       [&](const std::string& v) {
         o.timing = v;
         return need(!v.empty(), "--timing needs a file");
       }},
      {"--summary",
       [&](const std::string& v) {
         o.summary = v;
         return need(!v.empty(), "--summary needs a file");
       }},
  };

  // --help and --version do not end the loop, so a bad argument after them is still reported as an
  // error.
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--quiet" || arg == "-q") {
      o.quiet = true;
    } else if (arg == "--precise") {
      o.precise = true;
    } else if (auto setter = withValue.find(arg); setter != withValue.end()) {
      if (i + 1 >= args.size()) {
        parsed.error = arg + " needs a value";
      } else {
        // The next argument is consumed as the value whatever it looks like: "--image --quiet"
        // names a file called "--quiet" and does not set quiet.
        parsed.error = setter->second(args[++i]);
      }
    } else {
      parsed.error = "unknown argument '" + arg + "'";
    }
  }
  // Runs only on a clean parse, so the first error is not replaced by a complaint about a
  // combination.
  if (parsed.error.empty()) parsed.error = CheckCombination(o);
  return parsed;
}

}  // namespace vexor::sim
