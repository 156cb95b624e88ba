// vexor-bench: the whole-process figures of the update, the current receiver side by side with
// the original design's (one-byte reads, a 10 ms sleep when nothing has arrived), printed as
// Markdown tables on stdout; progress goes to stderr. Then many devices at once on one flasher,
// and the real window as the host. Apart (--only wine): the flasher program beside its Windows
// build under Wine.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "Fixtures.h"
#include "IdleRun.h"
#include "ImageInfo.h"
#include "ImagePacker.h"
#include "ManyDevices.h"
#include "StationRun.h"
#include "Tables.h"
#include "UpdateRun.h"
#include "WorkDir.h"

namespace vexor::bench {
namespace {

// The defaults quoted here are plain text, repeated from the initialisers in Options, so the two
// have to be changed together. --idle-child is not listed: MeasureIdle passes it when this program
// starts itself.
constexpr const char* kUsage =
    "usage: vexor-bench --firmware FILE --description TEXT [options]\n"
    "\n"
    "Measures the update against vexor-sim, the current receiver beside the baseline, and\n"
    "prints the tables in Markdown.\n"
    "\n"
    "  --firmware FILE      the sample firmware (packed as the reference image, and repeated\n"
    "                       for the turnaround images)\n"
    "  --description TEXT   the image's description; its first word names the device\n"
    "  --sim PATH           vexor-sim (default: beside this program)\n"
    "  --repeat N           turnaround runs of 998 blocks per block size, current (default 3)\n"
    "  --baseline-repeat N  the same for the baseline (default 1)\n"
    "  --update-repeat N    rounds of whole updates at 115200 baud per block size, each round an\n"
    "                       update by each receiver and the bare host (default 5)\n"
    "  --smallest-repeat N  rounds at block size 0x010, each round an update by each receiver,\n"
    "                       vexor-flash and the bare host both ways (default 5)\n"
    "  --blocks N           blocks per turnaround run, 1..998 (default 998)\n"
    "  --idle-seconds S     how long the idle receivers are watched (default 10)\n"
    "  --devices LIST       how many devices at once, comma-separated (default 1,4,16,32,64)\n"
    "  --many-repeat N      runs per number of devices (default 3)\n"
    "  --window PATH        vexor-bench-window (default: beside this program)\n"
    "  --window-repeat N    window turnaround runs per state of the log (default 2)\n"
    "  --station PATH       vexor-station (default: beside this program)\n"
    "  --station-devices N  devices in the station window and beside it (default 16)\n"
    "  --station-repeat N   rounds of the station part, each the window, vexor-flash and the\n"
    "                       bare host reading the image on the same devices (default 5)\n"
    "  --only LIST          measure only these, comma-separated: turnaround, update, smallest,\n"
    "                       idle, many, window, station, wine (default: all but wine)\n"
    "\n"
    "wine: vexor-flash beside vexor-flash.exe under Wine, turnaround and whole updates; the\n"
    "Wine prefix (WINEPREFIX) must offer the port, and its server be running:\n"
    "  --flash PATH         the native vexor-flash (default: beside this program; also for\n"
    "                       smallest and many)\n"
    "  --wine-exe PATH      vexor-flash.exe\n"
    "  --wine-run PATH      what runs a Windows program under Wine (tools/wine-run)\n"
    "  --wine-port COM=PATH the COM port the prefix offers and the path it opens there\n"
    "  --flasher-repeat N   whole updates at 115200 baud per block size and program (default 3)\n";

// The initialisers are the defaults for whatever the command line leaves out. The program paths
// have none here; ParseOptions fills in those that sit beside this program.
struct Options {
  Sample sample;
  std::string sim;
  int repeat = 3;
  int baselineRepeat = 1;
  int updateRepeat = 5;
  int smallestRepeat = 5;
  std::vector<int> devices{1, 4, 16, 32, 64};
  int manyRepeat = 3;
  std::string windowProgram;
  int windowRepeat = 2;
  std::string stationProgram;
  int stationDevices = 16;
  int stationRepeat = 5;
  // Requests carry a three-digit block number and 999 asks for the identity record, so data blocks
  // can be numbered 0 to 998 at most; --blocks accepts up to 998 of them.
  std::int64_t blocks = kMostBlocks;
  int idleSeconds = 10;
  std::string flash, bareHost, wineExe, wineRun, winePort, wineLink;
  int flasherRepeat = 3;
  // Which parts Main runs. --only first clears all of them and then sets the ones it names, so
  // these values count when it is absent.
  bool turnaround = true, update = true, smallest = true, idle = true, many = true, window = true,
       station = true, wine = false;
  std::optional<ReceiverKind> idleChild;  // run as the child that measures one idle receiver
};

// Linux keeps /proc/self/exe as a link to the running program, so the result depends neither on
// argv[0] nor on the current folder. If the link cannot be read this throws, and main ends with
// status 2.
std::string OwnPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// The whole text must be one decimal number within lowest..highest, both included. from_chars
// skips no blanks, takes no plus sign and stops at the first other character, so "12x" fails
// because end is short of the text's end; a number too large for int fails through the error code.
std::optional<int> WholeNumber(const std::string& text, int lowest, int highest) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lowest ||
      value > highest) {
    return std::nullopt;
  }
  return value;
}

// Throws std::invalid_argument with a one-line message.
Options ParseOptions(int argc, char** argv) {
  Options o;
  // The defaults are set before any argument is read, so an option given on the command line
  // replaces them.
  o.sim = (std::filesystem::path(OwnPath()).parent_path() / "vexor-sim").string();
  o.flash = (std::filesystem::path(OwnPath()).parent_path() / "vexor-flash").string();
  o.bareHost = (std::filesystem::path(OwnPath()).parent_path() / "vexor-bench-bare-host").string();
  o.windowProgram =
      (std::filesystem::path(OwnPath()).parent_path() / "vexor-bench-window").string();
  o.stationProgram = (std::filesystem::path(OwnPath()).parent_path() / "vexor-station").string();
  // Shared by the numeric options. The name is passed in so that the message can say which option
  // was wrong.
  auto number = [](const std::string& name, const std::string& v, int lowest, int highest) {
    std::optional<int> n = WholeNumber(v, lowest, highest);
    if (!n) {
      throw std::invalid_argument(name + " takes a whole number from " + std::to_string(lowest) +
                                  " to " + std::to_string(highest) + ", not '" + v + "'");
    }
    return *n;
  };
  // One setter per option that takes a value. They capture o and number by reference and run while
  // both are alive, in the order of the command line, so an option given twice keeps its last
  // value, --only and --devices included.
  const std::map<std::string, std::function<void(const std::string&)>> setters{
      {"--firmware", [&](const std::string& v) { o.sample.firmwarePath = v; }},
      {"--description", [&](const std::string& v) { o.sample.description = v; }},
      {"--sim", [&](const std::string& v) { o.sim = v; }},
      {"--repeat", [&](const std::string& v) { o.repeat = number("--repeat", v, 1, 100); }},
      {"--baseline-repeat",
       [&](const std::string& v) { o.baselineRepeat = number("--baseline-repeat", v, 1, 100); }},
      {"--update-repeat",
       [&](const std::string& v) { o.updateRepeat = number("--update-repeat", v, 1, 100); }},
      {"--smallest-repeat",
       [&](const std::string& v) { o.smallestRepeat = number("--smallest-repeat", v, 1, 100); }},
      {"--devices",
       [&](const std::string& v) {
         // Naming any devices replaces the default list instead of adding to it.
         o.devices.clear();
         for (std::string_view rest = v; !rest.empty();) {
           const std::string_view item = rest.substr(0, rest.find(','));
           // Drops the item and its comma. The last item has no comma, so min keeps the count
           // within what is left: "4,16" loses 2 characters, then "16" loses 2, not 3. A doubled
           // comma gives an empty item, which number refuses.
           rest.remove_prefix(std::min(rest.size(), item.size() + 1));
           o.devices.push_back(number("--devices", std::string(item), 1, 256));
         }
         // Reached with an empty list when the value itself is empty, as the loop then does not
         // run at all.
         if (o.devices.empty()) throw std::invalid_argument("--devices names none");
       }},
      {"--many-repeat",
       [&](const std::string& v) { o.manyRepeat = number("--many-repeat", v, 1, 100); }},
      {"--window", [&](const std::string& v) { o.windowProgram = v; }},
      {"--window-repeat",
       [&](const std::string& v) { o.windowRepeat = number("--window-repeat", v, 1, 100); }},
      {"--station", [&](const std::string& v) { o.stationProgram = v; }},
      {"--station-devices",
       [&](const std::string& v) { o.stationDevices = number("--station-devices", v, 1, 256); }},
      {"--station-repeat",
       [&](const std::string& v) { o.stationRepeat = number("--station-repeat", v, 1, 100); }},
      {"--blocks", [&](const std::string& v) { o.blocks = number("--blocks", v, 1, 998); }},
      {"--idle-seconds",
       [&](const std::string& v) { o.idleSeconds = number("--idle-seconds", v, 1, 3600); }},
      {"--flash", [&](const std::string& v) { o.flash = v; }},
      {"--wine-exe", [&](const std::string& v) { o.wineExe = v; }},
      {"--wine-run", [&](const std::string& v) { o.wineRun = v; }},
      {"--wine-port",
       [&](const std::string& v) {
         // Split at the first equals sign, with something needed on both sides: "COM5=/tmp/port"
         // gives the port COM5 and the link /tmp/port, and a further equals sign stays in the
         // path.
         const std::size_t equals = v.find('=');
         if (equals == 0 || equals == std::string::npos || equals + 1 == v.size()) {
           throw std::invalid_argument("--wine-port takes COM=PATH, not '" + v + "'");
         }
         o.winePort = v.substr(0, equals);
         o.wineLink = v.substr(equals + 1);
       }},
      {"--flasher-repeat",
       [&](const std::string& v) { o.flasherRepeat = number("--flasher-repeat", v, 1, 100); }},
      {"--only",
       [&](const std::string& v) {
         // The map holds the addresses of the flags, so clearing them in the next statement leaves
         // it usable and each name found can switch its own flag back on.
         const std::map<std::string_view, bool*> parts{
             {"turnaround", &o.turnaround}, {"update", &o.update}, {"smallest", &o.smallest},
             {"idle", &o.idle},             {"many", &o.many},     {"window", &o.window},
             {"station", &o.station},       {"wine", &o.wine}};
         o.turnaround = o.update = o.smallest = o.idle = o.many = o.window = o.station = o.wine =
             false;
         for (std::string_view rest = v; !rest.empty();) {
           const std::string_view name = rest.substr(0, rest.find(','));
           rest.remove_prefix(std::min(rest.size(), name.size() + 1));
           auto part = parts.find(name);
           if (part == parts.end()) {
             throw std::invalid_argument(
                 "--only takes turnaround, update, smallest, idle, many, window, station or "
                 "wine, not '" +
                 std::string(name) + "'");
           }
           *part->second = true;
         }
       }},
      {"--idle-child",
       [&](const std::string& v) {
         // The two words are those MeasureIdle passes to its children; a change here has to be
         // made there too.
         if (v != "current" && v != "baseline") {
           throw std::invalid_argument("--idle-child takes current or baseline");
         }
         o.idleChild = v == "current" ? ReceiverKind::Current : ReceiverKind::Baseline;
       }},
  };
  // Apart from --help, each option takes the argument after it as its value, whatever that looks
  // like; ++i steps over it so that it is not read as an option. --help ends the program as soon
  // as it is met.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    auto setter = setters.find(arg);
    if (setter == setters.end()) throw std::invalid_argument("unknown argument '" + arg + "'");
    if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
    setter->second(argv[++i]);
  }
  // Checked after the loop, so the options may come in any order. An idle child packs no image and
  // is let through without a sample.
  if (!o.idleChild && (o.sample.firmwarePath.empty() || o.sample.description.empty())) {
    throw std::invalid_argument("--firmware and --description are needed");
  }
  // The link needs no check of its own, since --wine-port sets it together with the port and
  // refuses an empty one.
  if (o.wine && (o.wineExe.empty() || o.wineRun.empty() || o.winePort.empty())) {
    throw std::invalid_argument("wine needs --wine-exe, --wine-run and --wine-port");
  }
  return o;
}

// Written to stderr so that stdout holds the tables alone and can be redirected to a file.
void Progress(const std::string& line) {
  std::cerr << "vexor-bench: " << line << std::endl;
}

// Lets a good result through and turns a failed one into an exception that names the run. As the
// tables are printed after the last part, one such failure ends the program without any;
// MeasureMany and MeasureStation keep their failed runs instead.
UpdateResult Checked(UpdateResult result, const std::string& what) {
  if (!result.ok()) throw std::runtime_error(what + ": " + result.problem);
  return result;
}

UpdateResult RunChecked(const UpdatePlan& plan, const std::string& what) {
  return Checked(RunUpdate(plan), what);
}

// The image of a turnaround run: --blocks whole blocks of `size`.
std::string TurnaroundImage(const Options& o, const WorkDir& work, std::int32_t size) {
  // The name depends on the size alone, so parts that use the same size pack the same image over
  // again in the same place. That works because the parts run one after another.
  const std::string image = work.Path("turnaround-" + HexSize(size) + ".img");
  const std::int64_t payload = PayloadForBlocks(o.sample, o.blocks, size);
  // The description and trailer take up part of the blocks, so few small blocks can leave nothing
  // for the firmware: one block of 0x010 is 16 bytes, less than a 17-character description alone.
  // Being an invalid_argument, this ends in status 1 with the hint at --help.
  if (payload < 1) {
    throw std::invalid_argument("--blocks " + std::to_string(o.blocks) + " of " + HexSize(size) +
                                " cannot hold the description and trailer");
  }
  PackRepeated(o.sample, payload, image);
  return image;
}

// The sample firmware as it is; its T.
std::string ReferenceImage(const Options& o, const WorkDir& work, std::int64_t* total) {
  // Each part that needs this image calls here and packs it again under the same name; the sample
  // does not change during a run, so the parts get the same region.
  const std::string image = work.Path("reference.img");
  pack::Pack({o.sample.firmwarePath, o.sample.description, std::nullopt, image});
  *total = ReadImageInfo(image).total;
  return image;
}

std::vector<TurnaroundRow> MeasureTurnaround(const Options& o, const WorkDir& work) {
  std::vector<TurnaroundRow> rows;
  // One image per size serves all runs of both receivers, so the two sides are measured on the
  // same bytes.
  for (std::int32_t size : {0x010, 0x100, 0xFFF}) {
    const std::string image = TurnaroundImage(o, work, size);
    TurnaroundRow row{size, {}, {}};
    for (ReceiverKind kind : {ReceiverKind::Current, ReceiverKind::Baseline}) {
      const int runs = kind == ReceiverKind::Current ? o.repeat : o.baselineRepeat;
      // A reference into row, so one loop body fills either side; row is moved into rows after
      // both receivers are through with it.
      Side& side = kind == ReceiverKind::Current ? row.current : row.baseline;
      for (int run = 1; run <= runs; ++run) {
        const std::string what = "turnaround, block " + HexSize(size) + ", " +
                                 std::string(NameOf(kind)) + ", run " + std::to_string(run) +
                                 " of " + std::to_string(runs);
        Progress(what);
        // With 0 for the line speed the simulator does not pace the bytes, so what is timed is the
        // turnaround and not the wire. Side also gets the block size, as the identity record has a
        // timing line too.
        side.Add(RunChecked({o.sim, image, size, 0, kind, work.path()}, what), size);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Which programs update beside the two receivers in MeasureWire.
enum class WirePrograms { BareHost, All };

// Whole updates at 115200 baud of `image` (a region of `total` bytes) at each block size, by
// the two receivers and the bare host, for the machine's floor; with WirePrograms::All,
// vexor-flash and the bare host reading the image too.
std::vector<WireRow> MeasureWire(const Options& o, const WorkDir& work, const std::string& image,
                                 std::int64_t total, const std::vector<std::int32_t>& sizes,
                                 int runs, WirePrograms programs) {
  // hosts below keeps pointers to these three, so they have to stay alive until the last round is
  // over.
  const Flasher flash{{o.flash}, "", "", false};
  const Flasher bare{{o.bareHost}, "", "", false};
  const Flasher reading{{o.bareHost, "--read-image"}, "", "", false};
  // Each program by the name the tables give it, in the order of WireRow::programs.
  std::vector<std::pair<std::string, const Flasher*>> hosts{{"bare host", &bare}};
  if (programs == WirePrograms::All) {
    // This replaces the list, so the bare host moves from first to second place. The order here is
    // the order of the programs in each row.
    hosts = {{"vexor-flash", &flash}, {"bare host", &bare}, {kBareReadingName, &reading}};
  }
  std::vector<WireRow> rows;
  for (std::int32_t size : sizes) {
    WireRow row{size, total, {}, {}};
    // An entry for each program is made before the first round, so that row.programs[i] and
    // hosts[i] belong to the same program in the turns below.
    for (const auto& host : hosts) row.programs.push_back({host.first, {}});
    // In rounds, every host once a round, so a change in the machine's load falls on all alike;
    // each round starts one host further on, so no host always comes after the same one (the
    // 10 s baseline, say).
    for (int run = 1; run <= runs; ++run) {
      auto what = [&](std::string_view host) {
        return "update at 115200 baud, block " + HexSize(size) + ", " + std::string(host) +
               ", run " + std::to_string(run) + " of " + std::to_string(runs);
      };
      // The turns are built anew each round, as their texts refer to this round's run number, and
      // they are all run before the round ends, while what is still exists.
      std::vector<std::function<void()>> turns;
      for (ReceiverKind kind : {ReceiverKind::Current, ReceiverKind::Baseline}) {
        // kind is captured by value: the turns run after this loop is over, when a reference to
        // its variable would dangle. The same goes for i further down.
        turns.emplace_back([&, kind] {
          Progress(what(NameOf(kind)));
          UpdateResult result =
              RunChecked({o.sim, image, size, kLineBaud, kind, work.path()}, what(NameOf(kind)));
          (kind == ReceiverKind::Current ? row.current : row.baseline).push_back(std::move(result));
        });
      }
      for (std::size_t i = 0; i < row.programs.size(); ++i) {
        turns.emplace_back([&, i] {
          HostUpdates& host = row.programs[i];
          Progress(what(host.name));
          host.updates.push_back(Checked(
              RunFlasher({o.sim, image, size, kLineBaud, {}, work.path()}, *hosts[i].second),
              what(host.name)));
        });
      }
      for (std::size_t turn = 0; turn < turns.size(); ++turn) {
        // Run 1 starts at turn 0, run 2 at turn 1, and the modulo wraps round. With
        // WirePrograms::All there are 5 turns, so run 2 goes 1, 2, 3, 4, 0 and five rounds put
        // each host once in each place; with 3 turns, run 4 starts at 0 again.
        turns[(turn + static_cast<std::size_t>(run - 1)) % turns.size()]();
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// vexor-flash beside vexor-flash.exe under Wine: one turnaround run per block size and program,
// then the whole updates at 115200 baud, alternating.
std::vector<FlasherRow> MeasureFlashers(const Options& o, const WorkDir& work,
                                        std::int64_t* total) {
  const Flasher native{{o.flash}, "", "", false};
  // The command is the Wine runner followed by the Windows program. That program is given the COM
  // name, while the simulator links its terminal at the path the prefix opens for that name.
  const Flasher wine{{o.wineRun, o.wineExe}, o.winePort, o.wineLink, true};
  // Packed once and used for the whole updates at both sizes; the turnaround run uses an image of
  // its own for each size.
  const std::string reference = ReferenceImage(o, work, total);
  std::vector<FlasherRow> rows;
  for (std::int32_t size : {0x100, 0xFFF}) {
    FlasherRow row{size, {}, {}, {}, {}};
    const std::string image = TurnaroundImage(o, work, size);
    // Each tuple names a program, its Flasher and the vector in row that takes its figures. A
    // braced list needs elements of one type, which holds because both names deduce to const
    // char*.
    for (const auto& [name, flasher, micros] : {std::tuple{"native", &native, &row.nativeMicros},
                                                std::tuple{"Wine", &wine, &row.wineMicros}}) {
      const std::string what = std::string("flasher turnaround, block ") + HexSize(size) + ", " +
                               name + ", " + std::to_string(o.blocks) + " blocks";
      Progress(what);
      *micros = Checked(RunFlasher({o.sim, image, size, 0, {}, work.path()}, *flasher), what)
                    .BlockMicros(size);
    }
    // Native and Wine take turns within each run, so a slow change in the machine's load reaches
    // both.
    for (int run = 1; run <= o.flasherRepeat; ++run) {
      for (const auto& [name, flasher, updates] :
           {std::tuple{"native", &native, &row.nativeUpdates},
            std::tuple{"Wine", &wine, &row.wineUpdates}}) {
        const std::string what = std::string("flasher update at 115200 baud, block ") +
                                 HexSize(size) + ", " + name + ", run " + std::to_string(run) +
                                 " of " + std::to_string(o.flasherRepeat);
        Progress(what);
        updates->push_back(Checked(
            RunFlasher({o.sim, reference, size, kLineBaud, {}, work.path()}, *flasher), what));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// One flasher updating N devices at once, for each N asked, and the bare host in its place
// (frames from memory, then reading the image at each request);
// the reference image at 0x100. A number of devices the machine cannot carry is shown with its
// failure rather than ending the whole run.
std::vector<ManyRow> MeasureMany(const Options& o, const WorkDir& work, std::int64_t* total) {
  const std::string image = ReferenceImage(o, work, total);
  std::vector<ManyRow> rows;
  for (int devices : o.devices) {
    ManyRow row{devices, {}, {}, {}};
    for (int run = 1; run <= o.manyRepeat; ++run) {
      Progress(std::to_string(devices) + " devices at once on one vexor-flash, run " +
               std::to_string(run) + " of " + std::to_string(o.manyRepeat));
      // Stored whether it succeeded or not, so the row holds manyRepeat results and a failure can
      // be shown with its problem.
      row.runs.push_back(
          RunManyDevices({o.sim, o.flash, image, 0x100, kLineBaud, devices, work.path()}));
      if (!row.runs.back().ok()) Progress("  failed: " + row.runs.back().problem);
      Progress(std::to_string(devices) + " devices at once on the bare host, run " +
               std::to_string(run) + " of " + std::to_string(o.manyRepeat));
      // The bare host takes the flasher's arguments, so the same plan serves with just the program
      // exchanged; the third kind of run below adds --read-image as an extra option.
      row.bareRuns.push_back(
          RunManyDevices({o.sim, o.bareHost, image, 0x100, kLineBaud, devices, work.path()}));
      if (!row.bareRuns.back().ok()) Progress("  failed: " + row.bareRuns.back().problem);
      Progress(std::to_string(devices) + " devices at once on the bare host reading the image, run " +
               std::to_string(run) + " of " + std::to_string(o.manyRepeat));
      row.readingRuns.push_back(RunManyDevices({o.sim, o.bareHost, image, 0x100, kLineBaud,
                                                devices, work.path(), {"--read-image"}}));
      if (!row.readingRuns.back().ok()) Progress("  failed: " + row.readingRuns.back().problem);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The real window as the host, unpaced: the log growing from its first lines, then the log
// already at its cap.
std::vector<WindowRow> MeasureWindow(const Options& o, const WorkDir& work) {
  const std::int32_t size = 0x100;
  const std::string image = TurnaroundImage(o, work, size);
  std::vector<WindowRow> rows;
  // Each starting length gets a row of its own; both use the same image of --blocks blocks.
  for (int logLines : {0, kWindowLogLimit}) {
    WindowRow row{logLines, {}, 0};
    const Flasher window{{o.windowProgram, "--log-lines", std::to_string(logLines)}, "", "", false};
    for (int run = 1; run <= o.windowRepeat; ++run) {
      const std::string what = "the window as the host, log of " + std::to_string(logLines) +
                               " lines at the start, run " + std::to_string(run) + " of " +
                               std::to_string(o.windowRepeat);
      Progress(what);
      // A failed run throws here and ends the whole program, unlike the runs of MeasureMany.
      const std::vector<double> micros =
          Checked(RunFlasher({o.sim, image, size, 0, {}, work.path()}, window), what)
              .BlockMicros(size);
      // The samples of all runs are pooled in the row, with runs counted beside them, so the two
      // have to grow together.
      row.micros.insert(row.micros.end(), micros.begin(), micros.end());
      ++row.runs;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The station window on --station-devices devices, in rounds with vexor-flash and the bare host
// reading the image on as many, each round starting one host further on, so a change in the
// machine's load falls on all alike; the reference image at 0x100.
StationRow MeasureStation(const Options& o, const WorkDir& work, std::int64_t* total) {
  const std::string image = ReferenceImage(o, work, total);
  // What the station's devices are run with: the same simulator, image, size, speed and number as
  // in the two RunManyDevices plans below, so the three hosts are comparable.
  const FleetPlan fleet{o.sim, image, 0x100, kLineBaud, o.stationDevices, work.path()};
  StationRow row{o.stationDevices, {}, {}, {}};
  const std::string devices = std::to_string(o.stationDevices) + " devices";
  for (int run = 1; run <= o.stationRepeat; ++run) {
    const std::string of = ", run " + std::to_string(run) + " of " + std::to_string(o.stationRepeat);
    // Announces a run, makes it and keeps its result. The run comes in as a callable so that the
    // progress line is out before it starts; a failure is reported and stored, not thrown, and the
    // round goes on.
    auto noted = [&](std::vector<ManyDevicesRun>& runs, const std::string& what, auto measure) {
      Progress(devices + " " + what + of);
      runs.push_back(measure());
      if (!runs.back().ok()) Progress("  failed: " + runs.back().problem);
    };
    // The lambdas refer to this round's variables and are run before the round ends, so capturing
    // by reference holds.
    const std::vector<std::function<void()>> turns{
        [&] {
          noted(row.station, "in the station window",
                [&] { return RunStation({fleet, o.stationProgram}); });
        },
        [&] {
          noted(row.flash, "on one vexor-flash", [&] {
            return RunManyDevices({o.sim, o.flash, image, 0x100, kLineBaud, o.stationDevices,
                                   work.path()});
          });
        },
        [&] {
          noted(row.reading, "on the bare host reading the image", [&] {
            return RunManyDevices({o.sim, o.bareHost, image, 0x100, kLineBaud, o.stationDevices,
                                   work.path(), {"--read-image"}});
          });
        }};
    for (std::size_t turn = 0; turn < turns.size(); ++turn) {
      // With three turns, run 1 starts with the station window, run 2 with vexor-flash, run 3 with
      // the bare host, and run 4 with the window again.
      turns[(turn + static_cast<std::size_t>(run - 1)) % turns.size()]();
    }
  }
  return row;
}

// Both receivers at once, each in a child process of its own, so each CPU clock counts one.
IdleRow MeasureIdle(const Options& o) {
  Progress("idle receivers, " + std::to_string(o.idleSeconds) + " s");
  const std::string seconds = std::to_string(o.idleSeconds);
  // Both children are started before either is waited for, so they watch the same stretch of time
  // under the same load.
  ChildProcess current({OwnPath(), "--idle-child", "current", "--idle-seconds", seconds});
  ChildProcess baseline({OwnPath(), "--idle-child", "baseline", "--idle-seconds", seconds});
  auto collect = [&](ChildProcess& child, const char* name) {
    // The time asked for and 30 s on top for starting and ending: 10 s gives a deadline 40 s after
    // this call. The second child gets its own, counted from when the first has been collected.
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(o.idleSeconds + 30);
    const int status = child.Wait(deadline);
    long long cpu = -1, wall = -1;
    // The status is looked at first, so the output of a failed child is not parsed. Both numbers
    // have to be there; the error carries the child's whole output, as its last line alone may not
    // tell why.
    if (status != 0 || std::sscanf(child.LastLine().c_str(), "idle %lld %lld", &cpu, &wall) != 2) {
      throw std::runtime_error(std::string("the idle ") + name +
                               " receiver failed: " + child.Output());
    }
    return IdleFigure{std::chrono::nanoseconds(cpu), std::chrono::nanoseconds(wall)};
  };
  IdleRow row;
  row.current = collect(current, "current");
  row.baseline = collect(baseline, "baseline");
  return row;
}

// Runs in the child process. The line printed is what collect in MeasureIdle parses, CPU time
// first and then wall time, both read there as nanoseconds: "idle 1500000 10000000000" is 1.5 ms
// of CPU in 10 s. It has to stay the last line of the output.
int IdleChild(ReceiverKind kind, int seconds) {
  const IdleFigure figure = MeasureIdleHere(kind, std::chrono::seconds(seconds));
  std::printf("idle %lld %lld\n", static_cast<long long>(figure.cpu.count()),
              static_cast<long long>(figure.wall.count()));
  return 0;
}

int Main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  // The child leaves before a work folder is made, as it needs no image.
  if (o.idleChild) return IdleChild(*o.idleChild, o.idleSeconds);

  // Holds the images and the simulator's files of all parts. It is removed when Main returns, and
  // also when a part throws, since main catches the exception and the stack is unwound.
  WorkDir work;
  Figures figures;
  if (o.turnaround) figures.turnaround = MeasureTurnaround(o, work);
  // Has to come before the update part: this one assigns figures.wire and that one appends to it,
  // so the other way round the update's rows would be lost. The order also puts the rows at 0x010,
  // 0x100, 0xFFF.
  if (o.smallest) {
    // The reference region is too long for 0x010 (999 blocks at most): the turnaround image of
    // 998 blocks stands in.
    const std::string image = TurnaroundImage(o, work, 0x010);
    // The total is read back from the image just packed, as it differs from the reference image's:
    // with 998 blocks it is 998 * 16 = 15968 bytes.
    figures.wire = MeasureWire(o, work, image, ReadImageInfo(image).total, {0x010},
                               o.smallestRepeat, WirePrograms::All);
  }
  if (o.update) {
    // Sets referenceTotal, which the next statement reads, so the two cannot change places. The
    // many, station and wine parts set it too, to the same value, so it is known whichever of them
    // runs.
    const std::string image = ReferenceImage(o, work, &figures.referenceTotal);
    std::vector<WireRow> rows =
        MeasureWire(o, work, image, figures.referenceTotal, {0x100, 0xFFF}, o.updateRepeat,
                    WirePrograms::BareHost);
    figures.wire.insert(figures.wire.end(), rows.begin(), rows.end());
  }
  if (o.idle) figures.idle = MeasureIdle(o);
  if (o.many) figures.many = MeasureMany(o, work, &figures.referenceTotal);
  if (o.window) figures.window = MeasureWindow(o, work);
  if (o.station) figures.station = MeasureStation(o, work, &figures.referenceTotal);
  if (o.wine) figures.flashers = MeasureFlashers(o, work, &figures.referenceTotal);
  figures.blocksPerRun = o.blocks;
  // Printed once, after the last part. Parts not asked for keep the value Figures gives them at
  // the start.
  PrintTables(figures, std::cout);
  return 0;
}

}  // namespace
}  // namespace vexor::bench

int main(int argc, char** argv) {
  try {
    // invalid_argument derives from std::exception, so its handler has to stand first or it would
    // not be reached. Status 1 stands for a wrong command line, 2 for a measurement that failed.
    return vexor::bench::Main(argc, argv);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "vexor-bench: %s (try 'vexor-bench --help')\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vexor-bench: %s\n", error.what());
    return 2;
  }
}
