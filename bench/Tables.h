// The figures of one vexor-bench run and how they are printed: Markdown tables, the current
// receiver beside the baseline, and the targets with their verdicts; the flasher programs,
// native and under Wine, apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "IdleRun.h"
#include "ManyDevices.h"
#include "UpdateRun.h"

namespace vexor::bench {

inline constexpr std::int64_t kLineBaud = 115200;
// The bare host with --read-image, as the tables name it.
inline constexpr const char* kBareReadingName = "bare host reading the image at each request";

// "0x100"-style, three hex digits.
std::string HexSize(std::int32_t size);

// The unpaced runs of one receiver at one block size, pooled.
struct Side {
  std::vector<double> micros;      // the simulator's turnaround per data block
  std::vector<double> hostMicros;  // the host's own share per frame, and its two parts
  std::vector<double> handOffMicros;
  std::vector<double> obrabMicros;
  std::vector<double> writeMicros;
  std::chrono::nanoseconds cpu{0};
  std::uint64_t bytesServed = 0;
  int runs = 0;
  void Add(const UpdateResult& result, std::int32_t blockSize);
};

struct TurnaroundRow {
  std::int32_t blockSize = 0;
  Side current;
  Side baseline;
};


// Whole updates at 115200 baud at one block size by a host program started afresh per run.
struct HostUpdates {
  std::string name;  // as the table shows it
  std::vector<UpdateResult> updates;
};

// The whole updates of the reference image at 115200 baud, each receiver's runs in order, and
// the bare host's in the same rounds, for the machine's floor; at 0x010, where the host's
// turnaround weighs most, also vexor-flash's and the bare host's reading the image at each
// request.
struct WireRow {
  std::int32_t blockSize = 0;
  std::int64_t regionTotal = 0;  // T of the image updated
  std::vector<UpdateResult> current;
  std::vector<UpdateResult> baseline;
  std::vector<HostUpdates> programs = {};
};

// The flasher programs at one block size: vexor-flash as built here beside vexor-flash.exe
// under Wine, each started afresh per run.
struct FlasherRow {
  std::int32_t blockSize = 0;
  std::vector<double> nativeMicros;  // the simulator's turnaround per data block, unpaced
  std::vector<double> wineMicros;
  std::vector<UpdateResult> nativeUpdates;  // whole updates of the reference image at 115200 baud
  std::vector<UpdateResult> wineUpdates;
};

// One vexor-flash updating `devices` simulated devices at once, paced at 115200 baud; and the
// bare host (vexor-bench-bare-host, the least any host can do here) in its place, as the
// machine's floor, with frames from memory and reading the image at each request.
struct ManyRow {
  int devices = 0;
  std::vector<ManyDevicesRun> runs;
  std::vector<ManyDevicesRun> bareRuns;
  std::vector<ManyDevicesRun> readingRuns = {};
};


// The real window as the host: the log's line count when the update began (0: the window as
// started; kWindowLogLimit: the log at its cap), and the turnarounds the simulator measured.
inline constexpr int kWindowLogLimit = 10000;
struct WindowRow {
  int logLines = 0;
  std::vector<double> micros;
  int runs = 0;
};

// The station window, vexor-flash and the bare host reading the image on the same number of
// devices, in rounds: the i-th run of each is of the same round.
struct StationRow {
  int devices = 0;
  std::vector<ManyDevicesRun> station;
  std::vector<ManyDevicesRun> flash;
  std::vector<ManyDevicesRun> reading;
};

struct IdleRow {
  IdleFigure current;
  IdleFigure baseline;
};

struct Figures {
  std::vector<TurnaroundRow> turnaround;
  std::vector<WireRow> wire;
  std::optional<IdleRow> idle;
  std::vector<FlasherRow> flashers;
  std::vector<ManyRow> many;
  std::vector<WindowRow> window;
  std::optional<StationRow> station;
  std::int64_t referenceTotal = 0;  // T of the reference image
  std::int64_t blocksPerRun = 0;    // of the turnaround images
};

void PrintTables(const Figures& figures, std::ostream& out);

}  // namespace vexor::bench
