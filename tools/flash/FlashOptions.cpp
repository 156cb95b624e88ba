/*
 * Turns the program's arguments into a FlashOptions or the text of the first usage error, and
 * composes the --help text. ParseFlashOptions hands each argument to ReadLong or ReadShort, which
 * look up its row in OptionTable and run the row's apply on the options being filled. An empty
 * string means success from every one of these functions, and the first non-empty one ends the
 * parsing. Conflicts that depend on the whole command line are left to CheckCombination, which
 * runs once after the last argument, so the order of the options does not matter to it.
 */
#include "FlashOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string_view>

#include "ExitCodes.h"
#include "ImageTrust.h"
#include "PortDiscovery.h"

namespace vexor::flash {
namespace {

// One option: its short letter (0: none), its long name, whether it takes a value, and what it
// does to the options (an error text when the value is refused).
struct OptionRow {
  char letter;
  std::string_view name;
  bool takesValue;
  // Returns empty when the value was accepted. A row that takes no value is called with an empty
  // one.
  std::function<std::string(FlashOptions&, const std::string& value)> apply;
};

// The longest wait an option takes: over eleven days, beyond any real update.
constexpr double kMaxSeconds = 1e6;

// Gives nullopt for whatever is not a plain number of seconds in range; the caller words the
// error. "1.5" becomes 1500 ms.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  double seconds = 0;
  // from_chars expects a point as the decimal sign whatever the locale, and skips no leading blank
  // or plus sign, so " 2" and "+2" are refused.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The end check refuses trailing text such as "2s", of which from_chars reads only the 2. It
  // also reads "inf" and "nan", and a NaN would pass both range comparisons, hence isfinite.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds) {
    return std::nullopt;
  }
  // A tiny value that rounds to zero still gives 1 ms: "0.0001" is 0.1 ms, rounded to 0, raised to
  // 1. The upper limit keeps the product at 1e9, well within long long.
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

// Builds the apply of a switch. Giving the switch again changes nothing, and no argument can turn
// it off.
auto Flag(bool FlashOptions::*member) {
  return [member](FlashOptions& o, const std::string&) {
    o.*member = true;
    return std::string();
  };
}

// Builds the apply of a time limit. The lambda keeps only a view of the name, so the name must
// outlive the table, as a string literal does. When the option is repeated the last value counts;
// a refused value leaves the member as it was.
auto Seconds(std::string_view name, std::chrono::milliseconds FlashOptions::*member) {
  return [name, member](FlashOptions& o, const std::string& value) {
    const auto seconds = ParseSeconds(value);
    if (!seconds) {
      return "--" + std::string(name) + " takes seconds above 0 and at most " +
             std::to_string(static_cast<long long>(kMaxSeconds)) + ", not '" + value + "'";
    }
    o.*member = *seconds;
    return std::string();
  };
}

// Builds the apply of a file option that may be given once. The optional itself records whether it
// was given, and the file is not looked at here. The name must be a literal, as for Seconds.
auto OnceFile(std::string_view name, std::optional<std::string> FlashOptions::*member) {
  return [name, member](FlashOptions& o, const std::string& value) {
    if (value.empty()) return "--" + std::string(name) + " needs a file, not an empty text";
    if (o.*member) return "--" + std::string(name) + " is given twice";
    o.*member = value;
    return std::string();
  };
}

// Normal doubles as "not chosen yet", so "-q -q" is accepted while "-q -v" and "-v -q" are both
// refused.
auto Level(Verbosity level) {
  return [level](FlashOptions& o, const std::string&) {
    if (o.verbosity != Verbosity::Normal && o.verbosity != level) {
      return std::string("--quiet and --verbose contradict each other");
    }
    o.verbosity = level;
    return std::string();
  };
}

// Keeps what DevicePathOf makes of the value. The same port named twice is not noticed here but in
// CheckCombination, which compares resolved paths.
std::string AddPort(FlashOptions& o, const std::string& value) {
  if (value.empty()) return "--port needs a port, not an empty text";
  o.ports.push_back(serial::DevicePathOf(value));
  return {};
}

// An empty station means none was given, both to the check for a second one and to the code that
// falls back on the host name, so an empty value has to be refused.
std::string StationName(FlashOptions& o, const std::string& value) {
  if (value.empty()) return "--station needs a name, not an empty text";
  if (!o.station.empty()) return "--station is given twice";
  o.station = value;
  return {};
}

std::string AddTrust(FlashOptions& o, const std::string& value) {
  if (value.empty()) return "--trust needs a public key file, not an empty text";
  o.trust.push_back(value);
  return {};
}

// A second use is refused before its value is looked at. ExpectedSha256 reports a bad value by
// throwing; its message becomes the usage error, so the exception does not leave the parser.
std::string ExpectSha256(FlashOptions& o, const std::string& value) {
  if (o.expectSha256) return "--expect-sha256 is given twice";
  try {
    o.expectSha256 = ExpectedSha256(value);
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// Each use adds one more id to the filter; an unreadable one adds nothing.
std::string AddMatch(FlashOptions& o, const std::string& value) {
  const std::optional<station::UsbId> id = station::ParseUsbId(value);
  if (!id) return "--match takes VID:PID (four hex digits each), not '" + value + "'";
  o.filter.ids.push_back(*id);
  return {};
}

std::string AddSerial(FlashOptions& o, const std::string& value) {
  if (value.empty()) return "--serial needs a serial number, not an empty text";
  o.filter.serials.push_back(value);
  return {};
}

// Built on the first call and constant from then on, so the row pointers that FindLong and
// FindShort return stay valid. Names and letters must be unique, since both searches stop at the
// first match. The rows for Seconds and OnceFile repeat their name because it goes into the error
// text.
const std::vector<OptionRow>& OptionTable() {
  static const std::vector<OptionRow> table = {
      {'p', "port", true, AddPort},
      {'i', "image", true, OnceFile("image", &FlashOptions::image)},
      {0, "test", false, Flag(&FlashOptions::test)},
      {0, "timeout", true, Seconds("timeout", &FlashOptions::timeout)},
      {0, "find-timeout", true, Seconds("find-timeout", &FlashOptions::findTimeout)},
      {0, "require-complete", false, Flag(&FlashOptions::requireComplete)},
      {0, "allow-incomplete", false, Flag(&FlashOptions::allowIncomplete)},
      {0, "report", true, OnceFile("report", &FlashOptions::report)},
      {0, "station", true, StationName},
      {0, "trust", true, AddTrust},
      {0, "expect-sha256", true, ExpectSha256},
      {0, "json", false, Flag(&FlashOptions::json)},
      {'q', "quiet", false, Level(Verbosity::Quiet)},
      {'v', "verbose", false, Level(Verbosity::Verbose)},
      {0, "list-ports", false, Flag(&FlashOptions::listPorts)},
      {0, "watch", false, Flag(&FlashOptions::watch)},
      {0, "match", true, AddMatch},
      {0, "serial", true, AddSerial},
      {0, "info", false, Flag(&FlashOptions::info)},
      {'h', "help", false, Flag(&FlashOptions::help)},
      {0, "version", false, Flag(&FlashOptions::version)},
  };
  return table;
}

// Matches the full name only: "--time" does not find "timeout". Returns null when there is no such
// option.
const OptionRow* FindLong(std::string_view name) {
  for (const OptionRow& row : OptionTable()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Rows without a short form hold letter 0; the first test keeps a zero character in an argument
// from matching one of them.
const OptionRow* FindShort(char letter) {
  for (const OptionRow& row : OptionTable()) {
    if (row.letter != 0 && row.letter == letter) return &row;
  }
  return nullptr;
}

// The port a path stands for: a symbolic link and its target are one port. A path that cannot
// be resolved (not there yet, or a Windows device name) stands for itself.
std::string ResolvedPort(const std::string& path) {
  // The error_code overload reports a path that cannot be resolved without throwing, which is what
  // allows the fallback to the path as given.
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

// A station takes its ports as they come, and leaves no device in test mode.
std::string CheckStation(const FlashOptions& o) {
  // Without --watch the one thing to check is that no filter was given, as nothing else uses it.
  if (!o.watch) return o.filter.Empty() ? "" : "--match and --serial go with --watch";
  if (!o.ports.empty() || o.test || o.listPorts || o.info) {
    return "--watch takes no -p, --test, --list-ports or --info";
  }
  return {};
}

// The order of the checks matters: each mode that needs no port returns before the demand for -p
// is reached.
std::string CheckCombination(const FlashOptions& o) {
  // Help and version are accepted beside any combination, even a contradictory one. An argument
  // that failed to parse has already been reported by then.
  if (o.help || o.version) return {};
  if (o.allowIncomplete && o.requireComplete) {
    return "--require-complete and --allow-incomplete contradict each other";
  }
  // With --watch this returns in either case: an empty error means the combination is good, and
  // going on would demand a -p that a station must not have.
  if (std::string error = CheckStation(o); !error.empty() || o.watch) return error;
  if (o.listPorts || o.info) {
    const char* const name = o.listPorts ? "--list-ports" : "--info";
    if (o.listPorts && o.info) return "--list-ports and --info are separate questions";
    // An image is allowed with --info, which describes it, but not with --list-ports.
    if (!o.ports.empty() || o.test || o.report || o.requireComplete || o.allowIncomplete ||
        (o.listPorts && o.image)) {
      return std::string(name) +
             " takes no -p, --test, --report, --require-complete or --allow-incomplete" +
             (o.listPorts ? " nor -i" : "");
    }
    return {};
  }
  if (o.ports.empty()) return "at least one -p PORT is needed";
  std::vector<std::string> resolved;
  // Compares what the paths resolve to, so a link and its target count as one port. If /dev/board
  // links to /dev/ttyUSB0 and both are given, the second is refused, and when that is the link the
  // message adds the target.
  for (const std::string& port : o.ports) {
    const std::string key = ResolvedPort(port);
    if (std::find(resolved.begin(), resolved.end(), key) != resolved.end()) {
      return "port " + port + " is named twice" + (key == port ? "" : " (it is " + key + ")");
    }
    resolved.push_back(key);
  }
  return {};
}

// Reads one argument that begins with "--": "--name" or "--name=value" (the value may also be
// the next argument). Returns the error, or empty.
std::string ReadLong(const std::vector<std::string>& args, std::size_t& i, FlashOptions& o) {
  // Needs an argument that begins with "--" and has more after it. When the value is a separate
  // argument, i moves on to it, so the caller's loop skips it.
  const std::string& arg = args[i];
  const std::size_t equals = arg.find('=');
  // For "--timeout=2" the '=' is at 9, so 7 characters from position 2 give "timeout". Only the
  // first '=' splits; later ones belong to the value.
  const std::string name =
      arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const OptionRow* row = FindLong(name);
  if (!row) return "unknown option '--" + name + "'";
  if (!row->takesValue) {
    // Even "--json=" is refused, though nothing follows the '='.
    if (equals != std::string::npos) return "--" + name + " takes no value";
    return row->apply(o, {});
  }
  // "--report=" passes on an empty value, which the option's own apply judges.
  if (equals != std::string::npos) return row->apply(o, arg.substr(equals + 1));
  if (i + 1 >= args.size()) return "--" + name + " needs a value";
  // The next argument is taken as the value even when it begins with a dash.
  return row->apply(o, args[++i]);
}

// Reads one argument of short options: "-q", "-qv", "-pCOM3", "-qp COM3".
std::string ReadShort(const std::vector<std::string>& args, std::size_t& i, FlashOptions& o) {
  const std::string& arg = args[i];
  // Flags are applied one by one until a letter takes a value, which then claims the rest of the
  // argument or the next one. "-qp COM3" sets quiet, finds p at the end and takes COM3; "-pq"
  // names a port "q".
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const OptionRow* row = FindShort(arg[at]);
    if (!row) return "unknown option '-" + std::string(1, arg[at]) + "'";
    if (!row->takesValue) {
      if (std::string error = row->apply(o, {}); !error.empty()) return error;
      continue;
    }
    if (at + 1 < arg.size()) return row->apply(o, arg.substr(at + 1));
    if (i + 1 >= args.size()) return "-" + std::string(1, arg[at]) + " needs a value";
    return row->apply(o, args[++i]);
  }
  return {};
}

// The width --help's rows of exit statuses are wrapped to.
constexpr std::size_t kHelpWidth = 90;

// One row per exit status: "  130  interrupted by ...", a meaning too long for one line going on
// below, aligned with its start.
std::string ExitStatusRows() {
  std::string rows;
  for (const exit_code::ExitStatus& status : exit_code::kTable) {
    char number[8];
    // Five places and a blank make 6 characters, the same width as the indent of the continuation
    // lines; the blank before each word then starts the text in the same column on both.
    std::snprintf(number, sizeof number, "%5d ", status.code);
    std::string line = number;
    std::istringstream words{std::string(status.meaning)};
    for (std::string word; words >> word;) {
      // The 1 is the blank before the word: with 84 characters in the line a word of 5 still fits,
      // at exactly 90, and one of 6 goes to the next line.
      if (line.size() + 1 + word.size() > kHelpWidth) {
        rows += line + "\n";
        line = std::string(6, ' ');
      }
      line += " " + word;
    }
    rows += line + "\n";
  }
  return rows;
}

}  // namespace

// Every element is taken as an argument, so the program's own name must not be in the list. After
// an error the options hold whatever was applied before it and should not be used.
ParsedFlashOptions ParseFlashOptions(const std::vector<std::string>& args) {
  ParsedFlashOptions parsed;
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    const std::string& arg = args[i];
    // A bare "--" or "-", an empty argument and a word without a dash match neither form and end
    // as unknown arguments.
    if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
      parsed.error = ReadLong(args, i, parsed.options);
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
      parsed.error = ReadShort(args, i, parsed.options);
    } else {
      parsed.error = "unknown argument '" + arg + "'";
    }
  }
  if (parsed.error.empty()) parsed.error = CheckCombination(parsed.options);
  return parsed;
}

// The exit statuses come from kTable at each call, but the option texts are written by hand: a new
// row in OptionTable needs its lines here too, and the defaults quoted for the two timeouts must
// follow those in FlashOptions.
std::string FlashUsage(const std::string& program) {
  return "usage: " + program + " -p PORT [-p PORT ...] [-i IMAGE] [options]\n" + "       " +
         program + " --watch [-i IMAGE] [--match VID:PID] [--serial SN] [options]\n" + "       " +
         program + " --list-ports [--json] | --info [-i IMAGE] [--json] | --help | --version\n" +
         R"(
Loads the firmware image into the device on each PORT: polls every 1500 ms until the
device asks for blocks, serves every request, and ends once the device has its identity
record (block 999). The image is this program's own appended one unless -i names a file.
Each update ends with one line: OK, FAIL or STOP (interrupted), the port, the reason.
Options take the usual forms: --timeout=2 or --timeout 2, -pCOM3 or -p COM3, -qp COM3.

  -p, --port PORT         the device's port: a path (/dev/ttyUSB0) or a name (ttyUSB0,
                          COM3); several -p run the updates in parallel under one status
                          line, and end with a summary
  -i, --image FILE        serve the image appended to FILE instead
      --test              after the identity record stay in test mode: show the device's
                          lines, send the ask byte 0x69 for each line of input (Enter);
                          end of input or Ctrl-C ends with status 0
      --find-timeout SECS longest wait for the device's first request (default 30)
      --timeout SECS      longest silence from the device once it has asked (default 60)
      --allow-incomplete  an update whose firmware was not served whole is a warning;
                          without it, it fails (status 5) and the device is not sent its
                          identity record
      --require-complete  that default, said aloud (for scripts that name it)
      --report FILE       append one JSON record per device and attempt to FILE (JSON
                          Lines), each flushed to the disk before the next step
      --station NAME      the station named in the records (default: the host name)
      --trust KEY.pub     serve only images signed by this key (may be repeated; made by
                          vexor-pack --new-key); VEXOR_TRUSTED_KEYS may name a file of such
                          keys, one a line, # comments allowed. An image not signed by a
                          trusted key, changed since, or unsigned is refused (status 6)
      --expect-sha256 HEX serve only the image whose region has this SHA-256 (as --info
                          and the records show it); any other is refused (status 6)
      --json              the records on standard output instead of the text (with
                          --list-ports: the port doctor's findings; with --info: the image's)
  -q, --quiet             print only the outcome lines
  -v, --verbose           print every block request too, each outcome's details (bytes
                          served, the device's words) and, with several ports, every step
      --watch             a line station: update every port that appears (the system's, or
                          VEXOR_PORTS's, whose patterns are matched at every scan), several
                          at once, each again only once it has gone and come back; a status
                          line keeps the tally; Ctrl-C ends with a summary, and the status is
                          the worst of each port's last attempt (0 when all ended well)
      --match VID:PID     with --watch: only USB ports with these ids (may be repeated)
      --serial SN         with --watch: only USB ports with this serial number (may be
                          repeated)
      --list-ports        every serial port (or those in VEXOR_PORTS) and whether it can be
                          opened now; when not, why: busy (by whom), permission, gone
      --info              what the image holds: description, sizes, SHA-256, signer;
                          nothing is sent
  -h, --help              this text
      --version           the program's version

exit status (several ports: the largest of theirs):
)" + ExitStatusRows() +
         R"(       (each stop ends every update cleanly, a write stuck on the device at once)
)";
}

}  // namespace vexor::flash
