#include "Tables.h"

#include <algorithm>
#include <cstdio>

#include "Stats.h"

namespace vexor::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Ms(double micros) {
  return Format("%.3f ms", micros / 1000.0);
}

std::string Times(double ratio) {
  return Format(ratio >= 100 ? "%.0fx" : "%.1fx", ratio);
}

double Median(std::vector<double> values) {
  return Percentile(std::move(values), 50);
}

double CpuMsPerMiB(std::chrono::nanoseconds cpu, std::uint64_t bytes) {
  return bytes == 0 ? 0
                    : static_cast<double>(cpu.count()) / 1e6 / (static_cast<double>(bytes) / kMiB);
}

// The line's own limit for an update: every byte both ways at 10 bits a byte.
double WireSeconds(const TrafficLine& t) {
  return static_cast<double>(t.bytesToHost + t.bytesFromHost) * 10.0 /
         static_cast<double>(kLineBaud);
}

double Ratio(const UpdateResult& r) {
  return static_cast<double>(r.traffic->micros) / 1e6 / WireSeconds(*r.traffic);
}

// Where the time beyond the wire limit went, per request, in microseconds: the simulator's
// turnaround (its request written to the frame's end byte read: the host and the terminal both
// ways), the host's own share of that, and the rest, which is the simulator's (its sleeps while
// the line carries a request or a frame, ending a little late, and its checks).
struct ExcessSplit {
  double excess = 0, turnaround = 0, host = 0, handOff = 0, write = 0;
  double ratioLessSimulator = 0;  // (wire limit + every turnaround) / wire limit
};

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

ExcessSplit SplitExcess(const UpdateResult& r) {
  ExcessSplit split;
  const double requests = static_cast<double>(r.traffic->requests);
  split.excess =
      (static_cast<double>(r.traffic->micros) - WireSeconds(*r.traffic) * 1e6) / requests;
  for (const TimingLine& line : r.timing) split.turnaround += static_cast<double>(line.micros);
  split.ratioLessSimulator = 1 + split.turnaround / (WireSeconds(*r.traffic) * 1e6);
  split.turnaround /= requests;
  split.host = Mean(r.HostMicros());
  split.handOff = Mean(r.HostMicros(UpdateResult::HostPart::HandOff));
  split.write = Mean(r.HostMicros(UpdateResult::HostPart::Write));
  return split;
}

struct WireSummary {
  double medianRatio = 0, lowest = 0, highest = 0, medianSeconds = 0;
  ExcessSplit split;  // of the median run
  std::chrono::nanoseconds cpu{0};
  std::uint64_t bytes = 0;
};

WireSummary Summarise(const std::vector<UpdateResult>& runs) {
  WireSummary s;
  std::vector<double> ratios, seconds;
  for (const UpdateResult& r : runs) {
    ratios.push_back(Ratio(r));
    seconds.push_back(static_cast<double>(r.traffic->micros) / 1e6);
    s.cpu += r.host.cpu;
    s.bytes += r.host.bytesServed;
  }
  s.medianRatio = Median(ratios);
  for (const UpdateResult& r : runs) {
    if (Ratio(r) == s.medianRatio) s.split = SplitExcess(r);
  }
  s.medianSeconds = Median(seconds);
  s.lowest = *std::min_element(ratios.begin(), ratios.end());
  s.highest = *std::max_element(ratios.begin(), ratios.end());
  return s;
}

const TurnaroundRow* RowOf(const Figures& f, std::int32_t size) {
  for (const TurnaroundRow& row : f.turnaround) {
    if (row.blockSize == size) return &row;
  }
  return nullptr;
}

const WireRow* WireOf(const Figures& f, std::int32_t size) {
  for (const WireRow& row : f.wire) {
    if (row.blockSize == size) return &row;
  }
  return nullptr;
}

void PrintTurnaround(const Figures& f, std::ostream& out) {
  if (f.turnaround.empty()) return;
  out << "### 1. Turnaround (pseudo-terminal, no pacing)\n\n"
      << "From the simulator writing a request's CR to its reading the frame's final 0xC0, as "
         "vexor-sim --timing records it; data blocks only. The host's share is the time from "
         "the receiver completing the line to Obrab returning with the frame written: the "
         "line's hand-off to the event loop, Obrab up to the frame's write (the image read, the "
         "frame built), and the port write (each p50 on its own).\n\n"
      << "| block | current p50 | current p99 | baseline p50 | baseline p99 | p50 gain | "
         "current host share p50 (hand-off + Obrab + write) | samples (current / baseline) |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const TurnaroundRow& row : f.turnaround) {
    const double cur50 = Percentile(row.current.micros, 50);
    const double base50 = Percentile(row.baseline.micros, 50);
    out << "| " << HexSize(row.blockSize) << " | " << Ms(cur50) << " | "
        << Ms(Percentile(row.current.micros, 99)) << " | " << Ms(base50) << " | "
        << Ms(Percentile(row.baseline.micros, 99)) << " | " << Times(base50 / cur50) << " | "
        << Ms(Percentile(row.current.hostMicros, 50)) << " ("
        << Ms(Percentile(row.current.handOffMicros, 50)) << " + "
        << Ms(Percentile(row.current.obrabMicros, 50)) << " + "
        << Ms(Percentile(row.current.writeMicros, 50)) << ") | " << row.current.micros.size()
        << " / " << row.baseline.micros.size() << " |\n";
  }
  out << "\nEach run pulls an image of " << f.blocksPerRun
      << " whole blocks (the sample firmware repeated); current and baseline runs pooled per "
         "block size.\n\n";
}

void PrintWire(const Figures& f, std::ostream& out) {
  if (f.wire.empty()) return;
  out << "### 2. Whole update at " << kLineBaud << " baud\n\n"
      << "vexor-sim --baud " << kLineBaud
      << " --precise paces both directions; the reference region of " << f.referenceTotal
      << " bytes. Wire limit = all bytes both ways x 10 / 115200 s, counted by the simulator "
         "from the first request's first byte to the identity frame's end byte (the polls "
         "before it left out). Ratio = measured / wire limit, median of the runs (lowest - "
         "highest).\n\n"
      << "| block | requests | bytes both ways | wire limit | current | current ratio | "
         "baseline | baseline ratio |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const WireRow& row : f.wire) {
    const TrafficLine& t = *row.current.front().traffic;
    const WireSummary cur = Summarise(row.current), base = Summarise(row.baseline);
    out << "| " << HexSize(row.blockSize) << " | " << t.requests << " | "
        << t.bytesToHost + t.bytesFromHost << " (" << t.bytesToHost << " + " << t.bytesFromHost
        << ") | " << Format("%.3f s", WireSeconds(t)) << " | "
        << Format("%.3f s", cur.medianSeconds) << " | " << Format("%.4f", cur.medianRatio)
        << Format(" (%.4f", cur.lowest) << Format(" - %.4f)", cur.highest) << " | "
        << Format("%.3f s", base.medianSeconds) << " | " << Format("%.4f", base.medianRatio)
        << Format(" (%.4f", base.lowest) << Format(" - %.4f)", base.highest) << " |\n";
  }
  out << "\nRuns per receiver and block size: " << f.wire.front().current.size()
      << ", alternating current and baseline.\n\n"
      << "Where the time beyond the wire limit goes, mean per request, in the median run. "
         "The simulator's turnaround (request written to the frame's end byte read) splits "
         "into the host's hand-off (line complete to the event loop), Obrab up to the frame's "
         "write, the port write, and the rest: the terminal both ways and the receiver's wait "
         "for the line. "
         "What the turnaround leaves of the excess is the simulator's own: its waits while "
         "the line carries each request and frame ending late, its writes to the terminal. "
         "Without it, the update would take (wire limit + all turnarounds) / wire limit.\n\n"
      << "| block | receiver | excess | hand-off | Obrab | port write | terminal and receiver | "
         "simulator | ratio without the simulator's |\n"
      << "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const WireRow& row : f.wire) {
    for (const auto& [name, runs] :
         {std::pair{"current", &row.current}, std::pair{"baseline", &row.baseline}}) {
      const ExcessSplit s = Summarise(*runs).split;
      out << "| " << HexSize(row.blockSize) << " | " << name << " | " << Ms(s.excess) << " | "
          << Ms(s.handOff) << " | " << Ms(s.host - s.handOff - s.write) << " | " << Ms(s.write)
          << " | " << Ms(s.turnaround - s.host) << " | " << Ms(s.excess - s.turnaround) << " | "
          << Format("%.4f", s.ratioLessSimulator) << " |\n";
    }
  }
  out << "\n";
}

void PrintCpu(const Figures& f, std::ostream& out) {
  if (f.turnaround.empty() && f.wire.empty() && !f.idle) return;
  out << "### 3. Host CPU\n\n"
      << "CPU time of the host process (all its threads) from the port's open to the identity "
         "frame written, per MiB of image data served; and of an idle receiver (port open, "
         "nothing arriving)"
      << (f.idle ? Format(" over %.0f s", static_cast<double>(f.idle->current.wall.count()) / 1e9)
                 : std::string())
      << ", each receiver in a process of its own.\n\n"
      << "| measurement | current | baseline |\n|---|---:|---:|\n";
  for (const TurnaroundRow& row : f.turnaround) {
    out << "| per MiB, unpaced, block " << HexSize(row.blockSize) << " | "
        << Format("%.1f ms", CpuMsPerMiB(row.current.cpu, row.current.bytesServed)) << " | "
        << Format("%.1f ms", CpuMsPerMiB(row.baseline.cpu, row.baseline.bytesServed)) << " |\n";
  }
  for (const WireRow& row : f.wire) {
    const WireSummary cur = Summarise(row.current), base = Summarise(row.baseline);
    out << "| per MiB, " << kLineBaud << " baud, block " << HexSize(row.blockSize) << " | "
        << Format("%.1f ms", CpuMsPerMiB(cur.cpu, cur.bytes)) << " | "
        << Format("%.1f ms", CpuMsPerMiB(base.cpu, base.bytes)) << " |\n";
  }
  auto idle = [](const IdleFigure& i) {
    return Format("%.2f ms", static_cast<double>(i.cpu.count()) / 1e6) +
           Format(" (%.4f %%)", i.Percent());
  };
  if (f.idle) {
    out << "| idle receiver | " << idle(f.idle->current) << " | " << idle(f.idle->baseline)
        << " |\n";
  }
  out << "\n";
}

void PrintTargets(const Figures& f, std::ostream& out) {
  if (f.turnaround.empty() && f.wire.empty() && !f.idle) return;
  out << "### Targets\n\n| target | figure | verdict |\n|---|---:|---|\n";
  auto line = [&out](const std::string& target, const std::string& figure, bool met) {
    out << "| " << target << " | " << figure << " | " << (met ? "met" : "MISSED") << " |\n";
  };
  if (const TurnaroundRow* row = RowOf(f, 0x100)) {
    const double p50 = Percentile(row->current.micros, 50);
    const double p99 = Percentile(row->current.micros, 99);
    const double gain = Percentile(row->baseline.micros, 50) / p50;
    line("turnaround p50 <= 0.2 ms at 0x100", Ms(p50), p50 <= 200);
    line("turnaround p99 <= 2 ms at 0x100", Ms(p99), p99 <= 2000);
    line("p50 at least 20x better than the baseline's at 0x100", Times(gain), gain >= 20);
  }
  if (const WireRow* row = WireOf(f, 0x100)) {
    const double ratio = Summarise(row->current).medianRatio;
    line("whole update within 1.02 x the wire limit at 0x100", Format("%.4f", ratio),
         ratio <= 1.02);
  }
  if (f.idle) {
    line("idle receiver CPU under 0.5 %", Format("%.4f %%", f.idle->current.Percent()),
         f.idle->current.Percent() < 0.5);
  }
  out << "\n";
}

std::string RatioRange(const WireSummary& s) {
  return Format("%.4f", s.medianRatio) + Format(" (%.4f", s.lowest) + Format(" - %.4f)", s.highest);
}

void PrintFlashers(const Figures& f, std::ostream& out) {
  if (f.flashers.empty()) return;
  const FlasherRow& first = f.flashers.front();
  out << "### 5. vexor-flash, native and under Wine\n\n"
      << "The flasher programs as a user starts them, each afresh per run with -p and -i, against "
         "vexor-sim on a pseudo-terminal: vexor-flash as built here, and vexor-flash.exe under "
         "Wine on the same kind of terminal offered as a COM port. Turnaround as in section 1 "
         "(the simulator's clock, from its write of the request's CR to its read of the frame's "
         "final 0xC0; data blocks only, unpaced), one run of "
      << f.blocksPerRun
      << " whole blocks per block size and program. Whole updates of the reference region of "
      << f.referenceTotal << " bytes at " << kLineBaud
      << " baud as in section 2 (vexor-sim --precise; ratio = measured / wire limit), median of "
      << first.nativeUpdates.size()
      << " runs (lowest - highest), alternating native and Wine; the excess is the time beyond "
         "the wire limit per request in the median run.\n\n"
      << "| block | native p50 | native p99 | Wine p50 | Wine p99 | Wine / native at p50 | "
         "samples (native / Wine) |\n"
      << "|---|---:|---:|---:|---:|---:|---:|\n";
  for (const FlasherRow& row : f.flashers) {
    const double native50 = Percentile(row.nativeMicros, 50);
    const double wine50 = Percentile(row.wineMicros, 50);
    out << "| " << HexSize(row.blockSize) << " | " << Ms(native50) << " | "
        << Ms(Percentile(row.nativeMicros, 99)) << " | " << Ms(wine50) << " | "
        << Ms(Percentile(row.wineMicros, 99)) << " | "
        << (native50 > 0 ? Times(wine50 / native50) : std::string("-")) << " | "
        << row.nativeMicros.size() << " / " << row.wineMicros.size() << " |\n";
  }
  out << "\n| block | requests | bytes both ways | wire limit | native | native ratio | Wine | "
         "Wine ratio | excess per request (native / Wine) |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const FlasherRow& row : f.flashers) {
    const TrafficLine& t = *row.nativeUpdates.front().traffic;
    const WireSummary native = Summarise(row.nativeUpdates), wine = Summarise(row.wineUpdates);
    out << "| " << HexSize(row.blockSize) << " | " << t.requests << " | "
        << t.bytesToHost + t.bytesFromHost << " (" << t.bytesToHost << " + " << t.bytesFromHost
        << ") | " << Format("%.3f s", WireSeconds(t)) << " | "
        << Format("%.3f s", native.medianSeconds) << " | " << RatioRange(native) << " | "
        << Format("%.3f s", wine.medianSeconds) << " | " << RatioRange(wine) << " | "
        << Ms(native.split.excess) << " / " << Ms(wine.split.excess) << " |\n";
  }
  out << "\n";
}

}  // namespace

std::string HexSize(std::int32_t size) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(size));
  return text;
}

void Side::Add(const UpdateResult& result, std::int32_t blockSize) {
  const std::vector<double> blocks = result.BlockMicros(blockSize);
  micros.insert(micros.end(), blocks.begin(), blocks.end());
  auto append = [&result](std::vector<double>& to, UpdateResult::HostPart part) {
    const std::vector<double> partMicros = result.HostMicros(part);
    to.insert(to.end(), partMicros.begin(), partMicros.end());
  };
  append(hostMicros, UpdateResult::HostPart::Whole);
  append(handOffMicros, UpdateResult::HostPart::HandOff);
  append(obrabMicros, UpdateResult::HostPart::Obrab);
  append(writeMicros, UpdateResult::HostPart::Write);
  cpu += result.host.cpu;
  bytesServed += result.host.bytesServed;
  ++runs;
}

void PrintTables(const Figures& figures, std::ostream& out) {
  PrintTurnaround(figures, out);
  PrintWire(figures, out);
  PrintCpu(figures, out);
  PrintTargets(figures, out);
  PrintFlashers(figures, out);
}

}  // namespace vexor::bench
