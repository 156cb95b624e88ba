#include "FlashOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "PortDiscovery.h"

namespace vexor::flash {

const char* const kFlashUsage =
    "usage: vexor-flash -p PORT [-p PORT ...] [-i IMAGE] [--test] [--timeout SECONDS] [--quiet]\n"
    "       vexor-flash --watch [-i IMAGE] [--match VID:PID] [--serial SN] [options]\n"
    "       vexor-flash --list-ports | --help | --version\n"
    "\n"
    "Loads the firmware image into the device on each PORT: polls every 1500 ms until the\n"
    "device asks for blocks, serves every request, and ends once the device has its identity\n"
    "record (block 999). The image is this program's own appended one unless -i names a file.\n"
    "\n"
    "  -p, --port PORT     the device's port: a path (/dev/ttyUSB0) or a name (ttyUSB0, COM3);\n"
    "                      several -p run the updates in parallel, lines prefixed by port\n"
    "  -i, --image FILE    serve the image appended to FILE instead\n"
    "      --test          after the identity record stay in test mode: show the device's\n"
    "                      lines, send the ask byte 0x69 for each line of input (Enter);\n"
    "                      end of input or Ctrl-C ends with status 0\n"
    "      --timeout SECS  longest silence from the device before giving up (default 60)\n"
    "  -q, --quiet         print only the outcome\n"
    "      --watch         a line station: update every port that appears (the system's, or\n"
    "                      VEXOR_PORTS's, whose patterns are matched at every scan), several\n"
    "                      at once, each again only after it has gone and come back; a status\n"
    "                      line keeps the tally; Ctrl-C ends with a summary and the worst\n"
    "                      status of the session\n"
    "      --match VID:PID with --watch: only USB ports with these ids (may be repeated)\n"
    "      --serial SN     with --watch: only USB ports with this serial number (may be\n"
    "                      repeated)\n"
    "      --list-ports    every serial port (or those in VEXOR_PORTS) and whether it can be\n"
    "                      opened now; when not, why: busy (by whom), permission, gone\n"
    "  -h, --help          this text\n"
    "      --version       the program's version\n"
    "\n"
    "exit status (several ports: the largest of theirs):\n"
    "    0  update complete: identity record sent, test mode reached\n"
    "    1  usage error, unreadable image at start, or a port that cannot be opened\n"
    "    2  the device reported an error (other than code 10, which is ignored)\n"
    "    3  the image file was missing at a block request\n"
    "    4  no line from the device for --timeout seconds, or the port was lost\n"
    "  129  the terminal hung up (SIGHUP); on Windows the console closed\n"
    "  130  interrupted by Ctrl-C (SIGINT); on Windows by Ctrl-C or Ctrl-Break\n"
    "  143  asked to end (SIGTERM)\n"
    "       (each stop ends every update cleanly, a write stuck on the device at once)\n";

namespace {

std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  double seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

std::string AddMatch(FlashOptions& o, const std::string& value) {
  const std::optional<UsbId> id = ParseUsbId(value);
  if (!id) return "--match takes VID:PID (four hex digits each), not '" + value + "'";
  o.filter.ids.push_back(*id);
  return {};
}

std::string AddSerial(FlashOptions& o, const std::string& value) {
  if (value.empty()) return "--serial needs a serial number, not an empty text";
  o.filter.serials.push_back(value);
  return {};
}

// A station takes its ports as they come, and leaves no device in test mode.
std::string CheckStation(const FlashOptions& o) {
  if (!o.watch) return o.filter.Empty() ? "" : "--match and --serial go with --watch";
  if (!o.ports.empty() || o.test || o.listPorts)
    return "--watch takes no -p, --test or --list-ports";
  return {};
}

std::string CheckCombination(const FlashOptions& o) {
  if (o.help || o.version) return {};
  if (std::string error = CheckStation(o); !error.empty() || o.watch) return error;
  if (o.listPorts) {
    if (!o.ports.empty() || o.image || o.test) return "--list-ports takes no -p, -i or --test";
    return {};
  }
  if (o.ports.empty()) return "at least one -p PORT is needed";
  for (std::size_t i = 0; i < o.ports.size(); ++i) {
    if (std::find(o.ports.begin(), o.ports.begin() + static_cast<std::ptrdiff_t>(i), o.ports[i]) !=
        o.ports.begin() + static_cast<std::ptrdiff_t>(i)) {
      return "port " + o.ports[i] + " is named twice";
    }
  }
  return {};
}

}  // namespace

ParsedFlashOptions ParseFlashOptions(const std::vector<std::string>& args) {
  ParsedFlashOptions parsed;
  FlashOptions& o = parsed.options;
  auto value = [&](std::size_t& i) -> const std::string* {
    if (i + 1 >= args.size()) {
      parsed.error = args[i] + " needs a value";
      return nullptr;
    }
    return &args[++i];
  };
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--test") {
      o.test = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--list-ports") {
      o.listPorts = true;
    } else if (arg == "--watch") {
      o.watch = true;
    } else if (arg == "--match") {
      if (const std::string* v = value(i)) parsed.error = AddMatch(o, *v);
    } else if (arg == "--serial") {
      if (const std::string* v = value(i)) parsed.error = AddSerial(o, *v);
    } else if (arg == "-p" || arg == "--port") {
      if (const std::string* v = value(i)) {
        if (v->empty())
          parsed.error = arg + " needs a port, not an empty text";
        else
          o.ports.push_back(serial::DevicePathOf(*v));
      }
    } else if (arg == "-i" || arg == "--image") {
      if (const std::string* v = value(i)) {
        if (v->empty())
          parsed.error = arg + " needs a file, not an empty text";
        else if (o.image)
          parsed.error = arg + " is given twice";
        else
          o.image = *v;
      }
    } else if (arg == "--timeout") {
      if (const std::string* v = value(i)) {
        auto timeout = ParseSeconds(*v);
        if (timeout)
          o.timeout = *timeout;
        else
          parsed.error = "--timeout takes seconds above 0, not '" + *v + "'";
      }
    } else {
      parsed.error = "unknown argument '" + arg + "'";
    }
  }
  if (parsed.error.empty()) parsed.error = CheckCombination(o);
  return parsed;
}

}  // namespace vexor::flash
