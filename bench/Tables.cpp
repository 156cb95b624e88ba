/*
 * Turns the collected figures into a Markdown report, one section after another on a single
 * stream. Raw samples and per-run results are reduced to medians, percentiles and ratios just
 * before their row is printed; nothing is kept between sections, so the same runs are summarised
 * again wherever they are needed. A section prints nothing when its figures are absent, and
 * verdicts compare the unrounded values, not the printed text. Side::Add is the gathering half: it
 * pools the results of single runs into the lists the turnaround and CPU tables read.
 */
#include "Tables.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "Stats.h"

namespace vexor::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The format must take exactly one double, and the result is cut at 63 characters. Text with
// several figures is joined from several calls, the brackets and dashes between them travelling
// inside the formats; a literal percent sign has to be written %%.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Takes microseconds: 200 becomes "0.200 ms".
std::string Ms(double micros) {
  return Format("%.3f ms", micros / 1000.0);
}

// The decimal goes from 100 up, where it says nothing: 20.04 prints "20.0x" and 123.4 "123x". The
// choice is made before rounding, so 99.96 still prints "100.0x".
std::string Times(double ratio) {
  return Format(ratio >= 100 ? "%.0fx" : "%.1fx", ratio);
}

// By nearest rank, so an even count gives the lower of the two middle values and not their
// average: {1.01, 1.03} gives 1.01. The result is thus one of the values passed in, unchanged, and
// Summarise relies on that to find the median run again. No values give 0.
double Median(std::vector<double> values) {
  return Percentile(std::move(values), 50);
}

// Nanoseconds to milliseconds, over the bytes in MiB: 50 ms of CPU for 2 MiB served is 25. With
// nothing served it is 0 instead of a division by zero.
double CpuMsPerMiB(std::chrono::nanoseconds cpu, std::uint64_t bytes) {
  return bytes == 0 ? 0
                    : static_cast<double>(cpu.count()) / 1e6 / (static_cast<double>(bytes) / kMiB);
}

// The line's own limit for an update: every byte both ways at 10 bits a byte.
double WireSeconds(const TrafficLine& t) {
  // At 115200 baud, 11520 bytes counted over both directions take 1 s. The directions are added
  // because the line carries a request and then its frame, not both at once.
  return static_cast<double>(t.bytesToHost + t.bytesFromHost) * 10.0 /
         static_cast<double>(kLineBaud);
}

// 1 is the wire limit itself: 1,020,000 us measured against a limit of 1 s is 1.02. The traffic
// must count at least one byte, as the limit is the divisor.
double Ratio(const TrafficLine& t) {
  return static_cast<double>(t.micros) / 1e6 / WireSeconds(t);
}

// The result must carry its traffic line, since it is dereferenced unchecked; an update that ended
// without a summary has to be kept out of the runs before they reach these tables.
double Ratio(const UpdateResult& r) {
  return Ratio(*r.traffic);
}

// Where the time beyond the wire limit went, per request, in microseconds: the simulator's
// turnaround (its request written to the frame's end byte read: the host and the terminal both
// ways), the host's own share of that, and the rest, which is the simulator's (its sleeps while
// the line carries a request or a frame, ending a little late, and its checks).
struct ExcessSplit {
  // All in microseconds per request. `host` is the host's whole share, with `handOff` and `write`
  // as parts of it, so what Obrab takes is host - handOff - write; `host` in turn lies within
  // `turnaround`.
  double excess = 0, turnaround = 0, host = 0, handOff = 0, write = 0;
  double ratioLessSimulator = 0;  // (wire limit + every turnaround) / wire limit
};

// An empty list gives 0, so an update without host timings shows a zero share instead of a
// not-a-number.
double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Needs the traffic and at least one request. Example: a limit of 1 s, 1,020,000 us measured, 100
// requests with a turnaround of 150 us each. The excess is 20,000 / 100 = 200 us a request, the
// turnarounds sum to 15,000 us, and the ratio without the simulator's part is 1 + 15,000 /
// 1,000,000 = 1.015.
ExcessSplit SplitExcess(const UpdateResult& r) {
  ExcessSplit split;
  const double requests = static_cast<double>(r.traffic->requests);
  split.excess =
      (static_cast<double>(r.traffic->micros) - WireSeconds(*r.traffic) * 1e6) / requests;
  // Every timing line counts here, whatever its block size, because the excess is spread over all
  // requests; the turnaround section takes its samples for one block size.
  for (const TimingLine& line : r.timing) split.turnaround += static_cast<double>(line.micros);
  // Must come before the division below: here `turnaround` is still the sum over the whole update,
  // which is what compares with the whole update's wire limit. Afterwards it is the mean per
  // request.
  split.ratioLessSimulator = 1 + split.turnaround / (WireSeconds(*r.traffic) * 1e6);
  split.turnaround /= requests;
  split.host = Mean(r.HostMicros());
  split.handOff = Mean(r.HostMicros(UpdateResult::HostPart::HandOff));
  split.write = Mean(r.HostMicros(UpdateResult::HostPart::Write));
  return split;
}

// The ratios and the seconds are medians and extremes over the runs, but `cpu` and `bytes` are
// sums, so CPU per MiB comes out as total over total and not as a median of the runs.
struct WireSummary {
  double medianRatio = 0, lowest = 0, highest = 0, medianSeconds = 0;
  ExcessSplit split;  // of the median run
  std::chrono::nanoseconds cpu{0};
  std::uint64_t bytes = 0;
};

// `runs` must hold at least one update, each with its traffic: the lowest and highest are read
// through iterators that an empty list would not have. Callers that may have no runs test for that
// first, as BareFloor does.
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
  // Finds the median run by comparing doubles for equality. That works because Median hands back
  // one of the ratios untouched and Ratio computes the same value again from the same counts; an
  // averaging median would match no run and leave the split at zero. When several runs share the
  // ratio, the last one supplies the split.
  for (const UpdateResult& r : runs) {
    if (Ratio(r) == s.medianRatio) s.split = SplitExcess(r);
  }
  // Taken independently of the ratio, so it need not belong to the run that supplied the split
  // when the runs' byte counts differ.
  s.medianSeconds = Median(seconds);
  s.lowest = *std::min_element(ratios.begin(), ratios.end());
  s.highest = *std::max_element(ratios.begin(), ratios.end());
  return s;
}

// nullptr when that block size was not measured, which lets PrintTargets leave the goal out. The
// pointer is into `f` and lasts as long as its rows stay where they are.
const TurnaroundRow* RowOf(const Figures& f, std::int32_t size) {
  for (const TurnaroundRow& row : f.turnaround) {
    if (row.blockSize == size) return &row;
  }
  return nullptr;
}

// The counterpart of RowOf for whole updates, with the same nullptr and the same lifetime.
const WireRow* WireOf(const Figures& f, std::int32_t size) {
  for (const WireRow& row : f.wire) {
    if (row.blockSize == size) return &row;
  }
  return nullptr;
}

// One row per block size, from samples that Side::Add pooled over the runs; the percentiles are
// therefore over all blocks of all runs and not medians of per-run percentiles.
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
    // Both medians are held as numbers because the gain is worked out from them before any
    // rounding: a baseline of 10,000 us against 100 us prints "100x".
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

// Gives "1.0150 (1.0120 - 1.0190)", median first, then the range, in three calls because Format
// takes one value each.
std::string RatioRange(const WireSummary& s) {
  return Format("%.4f", s.medianRatio) + Format(" (%.4f", s.lowest) + Format(" - %.4f)", s.highest);
}

// How much further from the wire `runs` were than the bare host's of the same rounds: the
// median over the rounds of the difference in ratio. What the machine did in a round falls on
// both, so this is the host's own share.
double BeyondBare(const std::vector<UpdateResult>& runs, const std::vector<UpdateResult>& bare) {
  // The same index means the same round, so both lists must be in the order the rounds ran, and
  // rounds that only one of them has are ignored. Ratios of 1.05 and 1.09 against 1.02 and 1.05
  // differ by 0.03 and 0.04, and the median by nearest rank is 0.03. No common round gives 0.
  std::vector<double> differences;
  for (std::size_t i = 0; i < runs.size() && i < bare.size(); ++i) {
    differences.push_back(Ratio(runs[i]) - Ratio(bare[i]));
  }
  return differences.empty() ? 0 : Median(differences);
}

// Matches the whole name exactly. The literals used here, "bare host" and "vexor-flash", must stay
// the same as the names the rows are filled with; otherwise the host table disappears without a
// message and the floors in the targets table turn to "-".
const HostUpdates* ProgramOf(const WireRow& row, const std::string& name) {
  for (const HostUpdates& host : row.programs) {
    if (host.name == name) return &host;
  }
  return nullptr;
}

// At 0x010 the host's turnaround weighs most: how each way of taking a line fares.
void PrintSmallestHosts(const WireRow& row, std::ostream& out) {
  // PrintWire calls this for every block size; what decides whether the table appears is the
  // presence of these two hosts in the row, not the size itself.
  const HostUpdates* bare = ProgramOf(row, "bare host");
  if (!bare || !ProgramOf(row, "vexor-flash")) return;
  out << "At " << HexSize(row.blockSize)
      << ", host by host: the same image and simulator, in rounds of one update by each host "
         "(each program started afresh), ratio as above. The window must take every line over "
         "to its own thread, so its stand-in (current) wakes two threads a request; vexor-flash "
         "handles a line on the receiver's thread, one wake-up a request; the bare host "
         "(vexor-bench-bare-host) is the least any host can do on this machine: one thread asleep "
         "in read(), the frames built in memory beforehand, one write, no file read, no display. "
         "What the bare host needs beyond the wire is the machine's (the pseudo-terminal both "
         "ways, the wake-ups, the simulator), and it changes from minute to minute on this "
         "virtual machine. The " << kBareReadingName << " (--read-image) opens the image "
         "anew at every request, reads T and the block and closes it, as the updater must, "
         "before it builds the frame: the least a host can do that keeps that rule. The last "
         "column sets each host against the bare host of the same round.\n\n"
      << "| host | ratio | beyond the bare host, same round (median) | runs |\n"
         "|---|---:|---:|---:|\n";
  // Each host needs at least one update, for Summarise. The sign is printed even when positive,
  // and the bare host's own row comes out as +0.0000, being compared with itself round by round.
  auto line = [&](const std::string& name, const std::vector<UpdateResult>& runs) {
    out << "| " << name << " | " << RatioRange(Summarise(runs)) << " | "
        << Format("%+.4f", BeyondBare(runs, bare->updates)) << " | " << runs.size() << " |\n";
  };
  line("the window's stand-in (current)", row.current);
  for (const HostUpdates& host : row.programs) line(host.name, host.updates);
  line("the baseline (10 ms polling receiver)", row.baseline);
  out << "\n";
}

// Prints the ratios per block size, the number of runs, then where the excess went, and last the
// host-by-host table for the rows that have one. The rows need at least one current and one
// baseline update each.
void PrintWire(const Figures& f, std::ostream& out) {
  if (f.wire.empty()) return;
  out << "### 2. Whole update at " << kLineBaud << " baud\n\n"
      << "vexor-sim --baud " << kLineBaud
      << " --precise paces both directions. The region is the reference image's at 0x100 and "
         "0xFFF; at 0x010, which can address 999 blocks at most, the turnaround image's of "
      << f.blocksPerRun
      << " blocks. Wire limit = all bytes both ways x 10 / 115200 s, counted by the simulator "
         "from the first request's first byte to the identity frame's end byte (the polls "
         "before it left out). Ratio = measured / wire limit, median of the runs (lowest - "
         "highest).\n\n"
      << "| block | region | requests | bytes both ways | wire limit | current | current ratio | "
         "baseline | baseline ratio |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const WireRow& row : f.wire) {
    // The requests, bytes and wire limit shown are those of the first current run and stand for
    // the whole row. The ratios do not depend on this choice: each run is measured against the
    // limit from its own counts.
    const TrafficLine& t = *row.current.front().traffic;
    const WireSummary cur = Summarise(row.current), base = Summarise(row.baseline);
    out << "| " << HexSize(row.blockSize) << " | " << row.regionTotal << " | " << t.requests
        << " | " << t.bytesToHost + t.bytesFromHost << " (" << t.bytesToHost << " + "
        << t.bytesFromHost << ") | " << Format("%.3f s", WireSeconds(t)) << " | "
        << Format("%.3f s", cur.medianSeconds) << " | " << Format("%.4f", cur.medianRatio)
        << Format(" (%.4f", cur.lowest) << Format(" - %.4f)", cur.highest) << " | "
        << Format("%.3f s", base.medianSeconds) << " | " << Format("%.4f", base.medianRatio)
        << Format(" (%.4f", base.lowest) << Format(" - %.4f)", base.highest) << " |\n";
  }
  out << "\nRuns per receiver and block size:";
  for (const WireRow& row : f.wire) {
    // Comparing addresses tells the first row from the others, so `row` has to stay a reference; a
    // copy would never have the address of front(). The count is that of the current receiver's
    // runs.
    out << (&row == &f.wire.front() ? " " : ", ") << row.current.size() << " at "
        << HexSize(row.blockSize);
  }
  out << "; in rounds with the bare host (below), each round starting one host further on. The "
         "bare host's ratio at each block size is beside the goals in the targets table.\n\n"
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
    // The pairs hold pointers, so the lists of results are not copied for the sake of a label.
    for (const auto& [name, runs] :
         {std::pair{"current", &row.current}, std::pair{"baseline", &row.baseline}}) {
      const ExcessSplit s = Summarise(*runs).split;
      // The five middle columns add up to the excess, each remainder being found by subtraction.
      // With an excess of 200 us, a turnaround of 150, a host share of 60, a hand-off of 10 and a
      // write of 20, Obrab gets 30, the terminal and receiver 90 and the simulator 50: 10 + 30 +
      // 20 + 90 + 50 = 200. Adding a column means taking it out of one of the remainders.
      out << "| " << HexSize(row.blockSize) << " | " << name << " | " << Ms(s.excess) << " | "
          << Ms(s.handOff) << " | " << Ms(s.host - s.handOff - s.write) << " | " << Ms(s.write)
          << " | " << Ms(s.turnaround - s.host) << " | " << Ms(s.excess - s.turnaround) << " | "
          << Format("%.4f", s.ratioLessSimulator) << " |\n";
    }
  }
  out << "\n";
  // Printed after the loop above has finished, since another table among its rows would break that
  // table.
  for (const WireRow& row : f.wire) PrintSmallestHosts(row, out);
}

// Three independent measurements feed one table, so it is left out only when none of them was
// taken; each one present adds its own rows.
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
  // Here the CPU time and the bytes were already summed over the runs by Side::Add.
  for (const TurnaroundRow& row : f.turnaround) {
    out << "| per MiB, unpaced, block " << HexSize(row.blockSize) << " | "
        << Format("%.1f ms", CpuMsPerMiB(row.current.cpu, row.current.bytesServed)) << " | "
        << Format("%.1f ms", CpuMsPerMiB(row.baseline.cpu, row.baseline.bytesServed)) << " |\n";
  }
  // For whole updates the sums are made by Summarise, so these figures too are total CPU over
  // total MiB and comparable with the unpaced rows.
  for (const WireRow& row : f.wire) {
    const WireSummary cur = Summarise(row.current), base = Summarise(row.baseline);
    out << "| per MiB, " << kLineBaud << " baud, block " << HexSize(row.blockSize) << " | "
        << Format("%.1f ms", CpuMsPerMiB(cur.cpu, cur.bytes)) << " | "
        << Format("%.1f ms", CpuMsPerMiB(base.cpu, base.bytes)) << " |\n";
  }
  // Milliseconds of CPU over the whole idle wait, then its share in percent.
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

// A goal's table row: the goal, the figure, met or not, then any figures shown beside it.
void Verdict(std::ostream& out, const std::string& target, const std::string& figure, bool met,
             std::initializer_list<std::string> beside = {}) {
  // Writes three cells of its own and one for each entry of `beside`, so the number of entries
  // must match the header the caller printed: one under Targets and for the station, two for many
  // devices, none for the window.
  out << "| " << target << " | " << figure << " | " << (met ? "met" : "MISSED") << " |";
  for (const std::string& cell : beside) out << " " << cell << " |";
  out << "\n";
}

// The bare host's median ratio in the same rounds as `row`'s, for the machine's floor; "-"
// without it.
std::string BareFloor(const WireRow* row) {
  // Accepts a null row, so callers can pass on a failed lookup. The test for no updates is needed
  // before Summarise, which cannot take an empty list.
  const HostUpdates* bare = row ? ProgramOf(*row, "bare host") : nullptr;
  if (!bare || bare->updates.empty()) return "-";
  return Format("%.4f", Summarise(bare->updates).medianRatio);
}

// A goal whose measurement was not taken gets no row at all, so a partial benchmark run does not
// report misses for what it left out.
void PrintTargets(const Figures& f, std::ostream& out) {
  if (f.turnaround.empty() && f.wire.empty() && !f.idle) return;
  out << "### Targets\n\nThe last column is the bare host's figure in the same rounds (section 2): "
         "what this machine allows any host at that moment.\n\n"
         "| target | figure | verdict | the bare host, for the machine's floor |\n"
         "|---|---:|---|---:|\n";
  // The floor defaults to "-" because the turnaround and idle goals have no bare host figure; the
  // row still needs its fourth cell.
  auto line = [&out](const std::string& target, const std::string& figure, bool met,
                     const std::string& floor = "-") { Verdict(out, target, figure, met, {floor}); };
  // The limits are in microseconds, as the samples are: 0.2 ms is 200 and 2 ms is 2000.
  if (const TurnaroundRow* row = RowOf(f, 0x100)) {
    const double p50 = Percentile(row->current.micros, 50);
    const double p99 = Percentile(row->current.micros, 99);
    // Baseline over current, so larger is better and this goal alone in the table is met from its
    // limit upwards.
    const double gain = Percentile(row->baseline.micros, 50) / p50;
    line("turnaround p50 <= 0.2 ms at 0x100", Ms(p50), p50 <= 200);
    line("turnaround p99 <= 2 ms at 0x100", Ms(p99), p99 <= 2000);
    line("p50 at least 20x better than the baseline's at 0x100", Times(gain), gain >= 20);
  }
  if (const WireRow* row = WireOf(f, 0x100)) {
    const double ratio = Summarise(row->current).medianRatio;
    // The verdict uses the unrounded ratio: 1.02004 prints as "1.0200" and is still MISSED.
    line("whole update within 1.02 x the wire limit at 0x100", Format("%.4f", ratio),
         ratio <= 1.02, BareFloor(row));
  }
  const WireRow* smallest = WireOf(f, 0x010);
  // A missing row and a row without vexor-flash both end in nullptr here, so one test covers the
  // two cases.
  if (const HostUpdates* flash = smallest ? ProgramOf(*smallest, "vexor-flash") : nullptr) {
    const double ratio = Summarise(flash->updates).medianRatio;
    line("whole update within 1.05 x the wire limit at 0x010, vexor-flash", Format("%.4f", ratio),
         ratio <= 1.05, BareFloor(smallest));
  }
  if (const WireRow* row = smallest) {
    const double ratio = Summarise(row->current).medianRatio;
    line("whole update within 1.05 x the wire limit at 0x010, the window's stand-in",
         Format("%.4f", ratio), ratio <= 1.05, BareFloor(smallest));
  }
  // Only the current receiver is judged; the baseline's idle figure is shown in the CPU section.
  // The limit is strict, so exactly 0.5 % misses.
  if (f.idle) {
    line("idle receiver CPU under 0.5 %", Format("%.4f %%", f.idle->current.Percent()),
         f.idle->current.Percent() < 0.5);
  }
  out << "\n";
}

// Two tables over the same rows: the unpaced turnaround from the pooled samples, then the whole
// updates. The run count in the text is the first row's native one and speaks for all rows, so
// every block size should be run equally often.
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
    // A p50 of 0 is what Percentile returns without samples; the gain column then shows "-"
    // instead of dividing by it.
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
    // As in section 2, the counts shown come from one run, here the first native update, and each
    // ratio uses its own run's counts. Both programs need at least one update in every row.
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

// One number of devices over its runs: every device's ratio pooled, and per run the worst
// device's, the host's CPU against the update's span and per device-second, its peak memory and
// the simulators' CPU.
struct ManySummary {
  int good = 0;  // runs that went through
  // `medianRatio` is over all devices of all good runs together. `worst` is the median of one
  // value per run, that run's slowest device, and the two beside it are the range of those values.
  double medianRatio = 0, worst = 0, worstLowest = 0, worstHighest = 0;
  // Medians over the good runs. The percentages are of one core, so a process with several busy
  // threads can go past 100.
  double hostPercent = 0, hostMsPerDeviceSecond = 0, hostMicrosPerRequest = 0, simPercent = 0;
  // The largest of the good runs, not a median.
  long peakKiB = 0;
  std::string problem;  // of the first run that failed
};

// A failed run gives only its problem text and none of its figures, so `good` can be smaller than
// the number of runs. When it is 0 the other numbers stay at 0 and mean nothing; callers must test
// `good` before printing them.
ManySummary SummariseMany(const std::vector<ManyDevicesRun>& runs) {
  ManySummary s;
  std::vector<double> ratios, worsts, host, perDevice, perRequest, sims;
  for (const ManyDevicesRun& run : runs) {
    if (!run.ok()) {
      if (s.problem.empty()) s.problem = run.problem;
      continue;
    }
    ++s.good;
    // Devices at 1.010, 1.012 and 1.020 put all three ratios into the pool and only 1.020 into
    // `worsts`.
    double worst = 0;
    std::int64_t requests = 0;
    for (const TrafficLine& t : run.traffic) {
      requests += t.requests;
      const double ratio = Ratio(t);
      ratios.push_back(ratio);
      worst = std::max(worst, ratio);
    }
    worsts.push_back(worst);
    const double hostSeconds = static_cast<double>(run.hostCpu.count()) / 1e9;
    // 0.5 s of CPU over an update span of 100 s is 0.5 %; over 1600 device-seconds it is 0.3125 ms
    // each; over 5000 requests it is 100 us each.
    host.push_back(100 * hostSeconds / run.UpdateSeconds());
    perDevice.push_back(1000 * hostSeconds / run.DeviceSeconds());
    // At least 1 as the divisor, so a run that counted no requests does not divide by zero.
    perRequest.push_back(1e6 * hostSeconds / static_cast<double>(std::max<std::int64_t>(requests, 1)));
    sims.push_back(100 * static_cast<double>(run.simCpu.count()) / 1e9 / run.UpdateSeconds());
    s.peakKiB = std::max(s.peakKiB, run.hostPeakKiB);
  }
  // Must precede the extremes below, which would read through the end iterator of an empty
  // `worsts`.
  if (s.good == 0) return s;
  s.medianRatio = Median(ratios);
  s.worst = Median(worsts);
  s.worstLowest = *std::min_element(worsts.begin(), worsts.end());
  s.worstHighest = *std::max_element(worsts.begin(), worsts.end());
  s.hostPercent = Median(host);
  s.hostMsPerDeviceSecond = Median(perDevice);
  s.hostMicrosPerRequest = Median(perRequest);
  s.simPercent = Median(sims);
  return s;
}

// "1.0202 (1.0190 - 1.0208)": the worst device's ratio over the runs.
std::string WorstText(const ManySummary& s) {
  return Format("%.4f", s.worst) + Format(" (%.4f", s.worstLowest) +
         Format(" - %.4f)", s.worstHighest);
}

using ManyRuns = std::vector<ManyDevicesRun> ManyRow::*;

// The most devices whose worst stays within 1.02 x the wire, every run through.
int LargestWithin(const std::vector<ManyRow>& rows, ManyRuns host) {
  // Stays 0 when no row qualifies. Each row is judged by itself: if 16 devices miss the limit and
  // 32 keep it, the answer is 32.
  int largest = 0;
  for (const ManyRow& row : rows) {
    // `host` is a pointer to a member of ManyRow, which lets the same search serve the flasher,
    // the bare host and the bare host reading the image.
    const std::vector<ManyDevicesRun>& runs = row.*host;
    const ManySummary s = SummariseMany(runs);
    // A row whose list is empty has as many good runs as runs, namely none, so the first condition
    // is what keeps unmeasured hosts from qualifying with a worst of 0.
    if (s.good > 0 && s.good == static_cast<int>(runs.size()) && s.worst <= 1.02) {
      largest = std::max(largest, row.devices);
    }
  }
  return largest;
}

// The same devices with the bare host in the flasher's place: what the machine itself costs,
// and what reading the image afresh at each request adds to it.
void PrintBareMany(const Figures& f, std::ostream& out) {
  // The frames-from-memory runs decide whether the table appears; the reading runs add rows to it
  // but do not bring it up alone.
  bool any = false;
  for (const ManyRow& row : f.many) any = any || !row.bareRuns.empty();
  if (!any) return;
  out << "\nThe same runs with the bare host (vexor-bench-bare-host, see section 2: one thread "
         "a port asleep in read(), one write) in the flasher's place, alternating with it: with "
         "its frames from memory, what the simulators, the pseudo-terminals and the wake-ups cost "
         "on this machine whatever the host; reading the image at each request (--read-image: "
         "the file opened anew, T and the block read, the file closed, the frame built), the "
         "least a host can do that keeps the updater's rule for the image.\n\n"
      << "| devices | bare host | runs | ratio, median | worst device | host CPU, % of one core | "
         "host CPU per request | simulators' CPU, % of one core |\n"
      << "|---:|---|---:|---:|---:|---:|---:|---:|\n";
  for (const ManyRow& row : f.many) {
    for (const auto& [name, host] : {std::pair{"frames from memory", &ManyRow::bareRuns},
                                     std::pair{"reading the image", &ManyRow::readingRuns}}) {
      const std::vector<ManyDevicesRun>& runs = row.*host;
      // Not measured means no row. That differs from the case below, where every run failed and
      // the row gives the reason, padded with empty cells to the width of the header.
      if (runs.empty()) continue;
      const ManySummary s = SummariseMany(runs);
      out << "| " << row.devices << " | " << name << " | ";
      if (s.good == 0) {
        out << "0 of " << runs.size() << " | failed: " << s.problem << " | | | | |\n";
        continue;
      }
      out << s.good << " | " << Format("%.4f", s.medianRatio) << " | " << WorstText(s) << " | "
          << Format("%.2f %%", s.hostPercent) << " | "
          << Format("%.0f us", s.hostMicrosPerRequest) << " | "
          << Format("%.1f %%", s.simPercent) << " |\n";
    }
  }
}

// The flasher's table comes first, then its partial failures in words, then the bare host's table,
// and last the goals with both bare hosts beside them.
void PrintMany(const Figures& f, std::ostream& out) {
  if (f.many.empty()) return;
  out << "### 6. Many devices at once\n\n"
      << "One vexor-flash process (-p for each device, -i, --quiet) updating N simulated devices "
         "in parallel, each vexor-sim --baud "
      << kLineBaud
      << " --precise on a pseudo-terminal of its own, the reference region of " << f.referenceTotal
      << " bytes at block size 0x100. Ratio = a device's update time / its wire limit, as in "
         "section 2: the median over every device of every run, and the worst device's (median "
         "of the runs, lowest - highest). The host's CPU is the flasher process's, all its "
         "threads from its start to its end (wait4), set against the update's span (first "
         "request to the last identity frame, the longest device's), per device-second of "
         "update and per request served (start-up included); its peak memory is its largest "
         "resident set. The simulators' CPU, all of them together over the same span, is beside "
         "it: the two cores carry both.\n\n"
      << "| devices | runs | ratio, median | worst device | host CPU, % of one core | "
         "host CPU per device-second | host CPU per request | host peak memory | simulators' "
         "CPU, % of one core |\n"
      << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const ManyRow& row : f.many) {
    const ManySummary s = SummariseMany(row.runs);
    if (s.good == 0) {
      out << "| " << row.devices << " | 0 of " << row.runs.size() << " | failed: " << s.problem
          << " | | | | | | |\n";
      continue;
    }
    out << "| " << row.devices << " | " << s.good;
    // "3 of 4" when a run failed, so the reader sees that the medians rest on fewer runs; a plain
    // count means all went through.
    if (s.good < static_cast<int>(row.runs.size())) out << " of " << row.runs.size();
    out << " | " << Format("%.4f", s.medianRatio) << " | " << WorstText(s) << " | "
        << Format("%.2f %%", s.hostPercent) << " | "
        << Format("%.2f ms", s.hostMsPerDeviceSecond) << " | "
        << Format("%.0f us", s.hostMicrosPerRequest) << " | "
        << Format("%.1f MiB", static_cast<double>(s.peakKiB) / 1024) << " | "
        << Format("%.1f %%", s.simPercent) << " |\n";
  }
  // A second pass, because a paragraph between the rows would end the Markdown table. Counts of
  // devices where every run failed are skipped, as their row has already given the problem.
  for (const ManyRow& row : f.many) {
    const ManySummary s = SummariseMany(row.runs);
    if (s.good > 0 && s.good < static_cast<int>(row.runs.size())) {
      out << "\nWith " << row.devices << " devices, " << row.runs.size() - s.good
          << " run(s) failed: " << s.problem << "\n";
    }
  }
  PrintBareMany(f, out);
  out << "\n| goal | vexor-flash | verdict | the bare host, for the machine's floor | the bare "
         "host reading the image at each request |\n"
         "|---|---:|---|---:|---:|\n";
  auto goal = [&out](const std::string& what, const std::string& figure, bool met,
                     const std::string& floor, const std::string& reading) {
    Verdict(out, what, figure, met, {floor, reading});
  };
  // Applies one of the two formatters below to a summary, or gives "-" when no run went through or
  // none was made, so the bare hosts' cells can be filled without testing first.
  auto figure = [](const std::vector<ManyDevicesRun>& runs, auto value) -> std::string {
    const ManySummary s = SummariseMany(runs);
    return s.good > 0 ? value(s) : "-";
  };
  auto worst = [](const ManySummary& s) { return Format("%.4f", s.worst); };
  auto cpu = [](const ManySummary& s) { return Format("%.2f %%", s.hostPercent); };
  for (const ManyRow& row : f.many) {
    const ManySummary s = SummariseMany(row.runs);
    // The two goals exist for 16 devices alone and are left out when that number was not run or
    // never went through. With some runs failed they are judged on the rest, unlike the goal after
    // the loop, which wants every run good.
    if (row.devices != 16 || s.good == 0) continue;
    goal("16 devices: the worst device within 1.015 x the wire", worst(s), s.worst <= 1.015,
         figure(row.bareRuns, worst), figure(row.readingRuns, worst));
    goal("16 devices: the host under 5 % of one core", cpu(s), s.hostPercent < 5,
         figure(row.bareRuns, cpu), figure(row.readingRuns, cpu));
  }
  // Printed whatever was measured: when no number of devices qualifies, the figure is 0 and the
  // goal is missed.
  const int largest = LargestWithin(f.many, &ManyRow::runs);
  goal("the most devices with the worst within 1.02 x the wire: at least 32",
       std::to_string(largest), largest >= 32,
       std::to_string(LargestWithin(f.many, &ManyRow::bareRuns)),
       std::to_string(LargestWithin(f.many, &ManyRow::readingRuns)));
  out << "\n";
}

// Unlike the sections for many devices, this one works on samples already pooled per kind of log,
// so its rows have percentiles only and no ratio to the wire.
void PrintWindow(const Figures& f, std::ostream& out) {
  if (f.window.empty()) return;
  out << "### 7. The window as the host\n\n"
      << "The real TForm1 (vexor-bench-window, Qt's offscreen platform) on the simulator's "
         "terminal, the port chosen as the operator would: every line through Qt's event loop, "
         "logged (in batches, one append per turn of the loop) and handled by Obrab, the gauge "
         "moving. Turnaround as in section 1 (the simulator's clock, unpaced, data blocks only), "
         "block size 0x100, "
      << f.blocksPerRun
      << " blocks a run. Growing: the window as started, its log growing from its first lines; "
         "full: the log filled with "
      << kWindowLogLimit
      << " lines first, its cap, so every line appended drops the oldest.\n\n"
      << "| log | p50 | p99 | max | runs | samples |\n|---|---:|---:|---:|---:|---:|\n";
  // A `logLines` of 0 marks the growing log; any other value is the number of lines it was filled
  // with. The maximum is Percentile at 100, where the rank equals the number of samples.
  for (const WindowRow& row : f.window) {
    out << "| " << (row.logLines == 0 ? std::string("growing") : "full (" + std::to_string(row.logLines) + " lines)")
        << " | " << Ms(Percentile(row.micros, 50)) << " | " << Ms(Percentile(row.micros, 99))
        << " | " << Ms(Percentile(row.micros, 100)) << " | " << row.runs << " | "
        << row.micros.size() << " |\n";
  }
  out << "\n| goal | figure | verdict |\n|---|---:|---|\n";
  for (const WindowRow& row : f.window) {
    // Judged for each kind of log separately, against 1 ms as 1000 us, the limit itself included.
    const double p99 = Percentile(row.micros, 99);
    Verdict(out,
            std::string("turnaround p99 <= 1 ms, log ") + (row.logLines == 0 ? "growing" : "full"),
            Ms(p99), p99 <= 1000);
  }
  out << "\n";
}

// The worst device's ratio of one run that went through.
double WorstRatio(const ManyDevicesRun& run) {
  // 0 lies below every real ratio, so the first device replaces it.
  double worst = 0;
  for (const TrafficLine& t : run.traffic) worst = std::max(worst, Ratio(t));
  return worst;
}

// Never less than 1, because the result is used as a divisor.
std::int64_t Requests(const ManyDevicesRun& run) {
  std::int64_t requests = 0;
  for (const TrafficLine& t : run.traffic) requests += t.requests;
  return std::max<std::int64_t>(requests, 1);
}

// One figure of host a against host b, round by round (the rounds where both went through):
// the median and the range, "1.0031 (0.9990 - 1.0102)"; nullopt without such a round.
struct PairedRatio {
  double median = 0, lowest = 0, highest = 0;
  int rounds = 0;
  std::string Text() const {
    return Format("%.4f", median) + Format(" (%.4f", lowest) + Format(" - %.4f)", highest);
  }
};
// `figure` turns a run into a double. Runs are matched by index, so a failed run must keep its
// place in its list or all later rounds would be compared with the wrong partner. Worst ratios of
// 1.02 and 1.03 against 1.01 and 1.00 give 1.0099 and 1.0300, with 1.0099 as the median by nearest
// rank. This is the median of the quotients, which is not the quotient of the two medians.
template <typename Figure>
std::optional<PairedRatio> Paired(const std::vector<ManyDevicesRun>& a,
                                  const std::vector<ManyDevicesRun>& b, Figure figure) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // A round counts only when both hosts came through it; there is nothing to set the survivor
    // against otherwise.
    if (a[i].ok() && b[i].ok()) ratios.push_back(figure(a[i]) / figure(b[i]));
  }
  if (ratios.empty()) return std::nullopt;
  return PairedRatio{Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                     *std::max_element(ratios.begin(), ratios.end()),
                     static_cast<int>(ratios.size())};
}

// The host's CPU while the devices updated (the station window alone can tell), median over the
// runs: % of one core over the update's span, and per request.
std::string UpdatingCpu(const std::vector<ManyDevicesRun>& runs) {
  std::vector<double> percent, perRequest;
  for (const ManyDevicesRun& run : runs) {
    // A time of zero or less means it was not measured for this run, so the run is left out
    // instead of pulling the median down.
    if (!run.ok() || run.hostCpuUpdating <= std::chrono::nanoseconds(0)) continue;
    const double seconds = static_cast<double>(run.hostCpuUpdating.count()) / 1e9;
    percent.push_back(100 * seconds / run.UpdateSeconds());
    perRequest.push_back(1e6 * seconds / static_cast<double>(Requests(run)));
  }
  // Fills two table cells, as the normal result does: the caller prints a bar on either side only,
  // and the one between has to come from here.
  if (percent.empty()) return "- | -";
  return Format("%.2f %%", Median(percent)) + " | " + Format("%.0f us", Median(perRequest));
}

// Samples of the good runs in one list, so a percentile is taken over all blocks of all devices,
// and a run with more blocks weighs more.
std::vector<double> PooledBlockMicros(const std::vector<ManyDevicesRun>& runs) {
  std::vector<double> micros;
  for (const ManyDevicesRun& run : runs) {
    if (run.ok()) micros.insert(micros.end(), run.blockMicros.begin(), run.blockMicros.end());
  }
  return micros;
}

// Compares three hosts that ran in the same rounds: first each on its own in a table, then against
// each other round by round for the goals. `station`, `flash` and `reading` must therefore be
// filled in step, one entry per round, failed ones included.
void PrintStation(const Figures& f, std::ostream& out) {
  if (!f.station) return;
  const StationRow& row = *f.station;
  const std::string n = std::to_string(row.devices);
  out << "### 9. " << n << " devices in the station window\n\n"
      << "vexor-station (Qt's offscreen platform, --operator given) on a station file of " << n
      << " slots, no bindings, its ports the links in a folder (`[match] ports`); " << n
      << " vexor-sim --baud " << kLineBaud
      << " --precise on pseudo-terminals of their own, linked into that folder together once "
         "the window is up (its CPU clock still), so one scan finds them all; the window closed "
         "(SIGTERM, its close) once its records file holds a record for every device. In the "
         "same rounds, each starting one host further on: one vexor-flash with a -p for each "
         "device (section 6), and the bare host reading the image at each request (section 6). "
         "The reference region of "
      << f.referenceTotal
      << " bytes at block size 0x100. Ratio = a device's update time / its wire limit (the "
         "worst device: median of the runs, lowest - highest). Host CPU from start to end is "
         "the process's, all threads (wait4), against the update's span (first request to the "
         "last identity frame, the longest device's) and per request served; the window's "
         "start-up on Qt is in it. The window's CPU while updating is its CPU clock from the "
         "devices' arrival to the last record. Turnaround is the simulators' clock as in "
         "section 7 (request written to the frame's end byte read, data blocks only), pooled "
         "over every device of every run: the devices start together and each update lasts "
         "the whole run, so it is taken with all "
      << n << " working.\n\n"
      << "| host | runs | worst device | ratio, median | host CPU, % of one core | host CPU per "
         "request | while updating, % of one core | while updating, per request | turnaround "
         "p50 | p99 | max | simulators' CPU, % of one core |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& [name, runs] :
       {std::pair{"the station window", &row.station}, std::pair{"vexor-flash", &row.flash},
        std::pair{"bare host reading the image", &row.reading}}) {
    const ManySummary s = SummariseMany(*runs);
    out << "| " << name << " | ";
    // The row of a host that never went through gets its problem and enough empty cells for the
    // twelve columns.
    if (s.good == 0) {
      out << "0 of " << runs->size() << " | failed: " << s.problem << " | | | | | | | | | |\n";
      continue;
    }
    const std::vector<double> micros = PooledBlockMicros(*runs);
    out << s.good;
    if (s.good < static_cast<int>(runs->size())) out << " of " << runs->size();
    out << " | " << WorstText(s) << " | " << Format("%.4f", s.medianRatio) << " | "
        << Format("%.2f %%", s.hostPercent) << " | " << Format("%.0f us", s.hostMicrosPerRequest)
        << " | " << UpdatingCpu(*runs) << " | " << Ms(Percentile(micros, 50)) << " | "
        << Ms(Percentile(micros, 99)) << " | " << Ms(Percentile(micros, 100)) << " | "
        << Format("%.1f %%", s.simPercent) << " |\n";
  }
  // After the table for the same reason as in PrintMany: the text would cut it in two. A host with
  // no good run is left out here, its row having said why.
  for (const auto& [name, runs] :
       {std::pair{"the station window", &row.station}, std::pair{"vexor-flash", &row.flash},
        std::pair{"the bare host", &row.reading}}) {
    const ManySummary s = SummariseMany(*runs);
    if (s.good > 0 && s.good < static_cast<int>(runs->size())) {
      out << "\nWith " << name << ", " << runs->size() - s.good << " run(s) failed: " << s.problem
          << "\n";
    }
  }
  out << "\n| goal | figure, median of the rounds (range) | verdict | beside it |\n"
         "|---|---:|---|---|\n";
  // Without a common good round the row says "not measured", which is neither met nor missed.
  // Otherwise the median alone decides and the range is only shown. Lower is better for each goal
  // that uses it, `most` being the highest quotient allowed.
  auto paired = [&](const std::string& goal, const std::optional<PairedRatio>& ratio, double most,
                    const std::string& beside) {
    if (!ratio) {
      out << "| " << goal << " | - | not measured | " << beside << " |\n";
      return;
    }
    Verdict(out, goal, ratio->Text(), ratio->median <= most, {beside});
  };
  // These two take the list of runs, not a summary as their namesakes in PrintMany do, and bring
  // their own "-" for a host without a good run.
  auto worst = [](const std::vector<ManyDevicesRun>& runs) {
    const ManySummary s = SummariseMany(runs);
    return s.good > 0 ? Format("%.4f", s.worst) : std::string("-");
  };
  auto cpu = [](const std::vector<ManyDevicesRun>& runs) {
    const ManySummary s = SummariseMany(runs);
    return s.good > 0 ? Format("%.2f %%", s.hostPercent) : std::string("-");
  };
  // A worst device at 1.0201 in the window and 1.0150 under the flasher in the same round is
  // 1.0050, within the limit. The figures beside it are each host's own median, so dividing them
  // need not give the figure shown.
  paired("the station window: its worst device within 1.01 x vexor-flash's worst, same round",
         Paired(row.station, row.flash, WorstRatio), 1.01,
         "worst device: the window " + worst(row.station) + ", vexor-flash " + worst(row.flash));
  const std::vector<double> micros = PooledBlockMicros(row.station);
  // With no samples Percentile would return 0, which would pass for an excellent turnaround, so
  // the goal is left out.
  if (!micros.empty()) {
    const double p99 = Percentile(micros, 99);
    Verdict(out, "the station window: turnaround p99 under 1 ms with all " + n + " working",
            Ms(p99), p99 < 1000,
            {"vexor-flash's " + Ms(Percentile(PooledBlockMicros(row.flash), 99))});
  }
  paired("vexor-flash: its worst device within 1.005 x the bare host reading the image's, same "
         "round",
         Paired(row.flash, row.reading, WorstRatio), 1.005,
         "worst device: the bare host reading the image " + worst(row.reading));
  // Converted to double so that Paired divides fractions and not whole nanoseconds; the unit
  // cancels out.
  auto hostCpu = [](const ManyDevicesRun& run) {
    return static_cast<double>(run.hostCpu.count());
  };
  paired("vexor-flash: its host CPU within 1.2 x the bare host reading the image's, same round",
         Paired(row.flash, row.reading, hostCpu), 1.2,
         "vexor-flash " + cpu(row.flash) + ", the bare host reading the image " +
             cpu(row.reading) + " of one core");
  out << "\n";
}

}  // namespace

// At least three digits: 16 gives "0x010", 256 "0x100" and 4095 "0xFFF". The buffer has room for
// five digits; a longer number would be cut.
std::string HexSize(std::int32_t size) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(size));
  return text;
}

// Adds one run's result to the pool, to be called once per run. Only `micros` is narrowed to
// blocks of `blockSize`; the host's parts are taken as HostMicros gives them, so the lists need
// not be equally long. CPU time and bytes are summed, which gives PrintCpu its total over total.
void Side::Add(const UpdateResult& result, std::int32_t blockSize) {
  const std::vector<double> blocks = result.BlockMicros(blockSize);
  micros.insert(micros.end(), blocks.begin(), blocks.end());
  // The samples get a name before the insert so that begin() and end() belong to the same vector.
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

// The order is part of the text: later sections refer to earlier ones by number, and those numbers
// are written into the headings and not counted, so moving a section means editing the references
// as well.
void PrintTables(const Figures& figures, std::ostream& out) {
  PrintTurnaround(figures, out);
  PrintWire(figures, out);
  PrintCpu(figures, out);
  PrintTargets(figures, out);
  PrintFlashers(figures, out);
  PrintMany(figures, out);
  PrintWindow(figures, out);
  PrintStation(figures, out);
}

}  // namespace vexor::bench
