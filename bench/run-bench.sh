#!/usr/bin/env bash
# ./run bench: builds the benchmarks in Release, measures the update against the simulated
# device (the current receiver beside the baseline, the smallest block size among them) and the
# core in-process, many devices on one vexor-flash, the real window as the host, then
# vexor-flash beside vexor-flash.exe under Wine; prints the tables and writes them to
# bench/RESULTS.md with the machine they ran on, its load during each part and the commands that
# reproduce them. Extra arguments go to vexor-bench (e.g. --repeat 1 for a quick look).
# `--only LIST` (comma-separated: turnaround, update, smallest, idle, core, many, window, station,
# wine, latency)
# measures those parts alone and prints their tables; RESULTS.md is then left as it is.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
RESULTS=$ROOT/bench/RESULTS.md
WORK=$(mktemp -d)
WINE_DIR=/usr/lib/wine # wine64 and wineserver; not on PATH
WINE_PREFIX=$WORK/wine-prefix
cleanup() {
  # The prefix's server and services are this run's own.
  if [ -d "$WINE_PREFIX" ]; then
    WINEPREFIX=$WINE_PREFIX "$WINE_DIR/wineserver" -k >/dev/null 2>&1 || true
    WINEPREFIX=$WINE_PREFIX "$WINE_DIR/wineserver" -w >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

ALL_PARTS=(turnaround update smallest idle core many window station wine latency)
only=""
args=()
while (($#)); do
  if [ "$1" = "--only" ] && [ -n "${2:-}" ]; then
    only=$2
    for part in ${only//,/ }; do
      [[ " ${ALL_PARTS[*]} " == *" $part "* ]] || {
        echo "run-bench.sh: --only takes ${ALL_PARTS[*]} (comma-separated), not '$part'" >&2
        exit 1
      }
    done
    shift 2
  else
    args+=("$1")
    shift
  fi
done
set -- ${args[@]+"${args[@]}"}
wanted() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
# The parts vexor-bench measures in one run (sections 1 to 3 and the targets).
whole_parts=""
for part in turnaround update smallest idle; do
  if wanted "$part"; then whole_parts+="${whole_parts:+,}$part"; fi
done

# The Wine part needs the cross toolchain (for build-windows/vexor-flash.exe) and Wine; without
# either it is left out with the reason.
wine_skip=""
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  wine_skip="the mingw-w64 toolchain (x86_64-w64-mingw32-g++-posix) is not installed"
elif [ ! -x "$WINE_DIR/wine64" ] || [ ! -x "$WINE_DIR/wineserver" ]; then
  wine_skip="Wine ($WINE_DIR/wine64) is not installed"
fi

load_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
# The build's output goes to stderr, so stdout is the table alone.
{
  targets=(vexor-sim vexor-flash vexor-bench)
  if wanted core; then targets+=(vexor-bench-core); fi
  if wanted window; then targets+=(vexor-bench-window); fi
  if wanted station; then targets+=(vexor-station); fi
  if wanted latency; then targets+=(vexor-pack); fi
  cmake -S "$ROOT" -B "$BUILD" -DVEXOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"
  # vexor-flash.exe as ./run windows builds it.
  if ! wanted wine; then
    wine_skip="not asked for"
  elif [ -z "$wine_skip" ] && ! {
    cmake -S "$ROOT" -B "$ROOT/build-windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null &&
      cmake --build "$ROOT/build-windows" -j "$(nproc)" --target vexor-flash
  }; then
    wine_skip="the Windows build of vexor-flash failed (its output is in the run's log)"
  fi
} >&2

# A Wine prefix of this run's own, offering COM7: Wine opens the fixed path $WORK/com7 there,
# which each run's simulator links to its terminal. A prefix made by ./run windows is copied
# (a second or two) rather than made afresh (wineboot, ten seconds or more). Wine builds its
# port list when its server starts; the server is then kept running (-p) and its services
# brought up by a first program, all with their output in a file, away from vexor-bench's pipes.
wine_setup() {
  local template=$ROOT/build-windows/wine-prefix
  export WINEPREFIX=$WINE_PREFIX WINEDEBUG=-all
  if [ -f "$template/system.reg" ]; then
    cp -a "$template" "$WINE_PREFIX" || rm -rf "$WINE_PREFIX" # tools/wine-run then makes one
  fi
  "$ROOT/tools/wine-run" reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$WORK/com7" /f || return 1
  "$WINE_DIR/wineserver" -k
  "$WINE_DIR/wineserver" -w
  "$WINE_DIR/wineserver" -p || return 1
  "$ROOT/tools/wine-run" reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' | grep 'COM7'
} </dev/null >"$WORK/wine-setup.log" 2>&1

description=$(head -n 1 "$ROOT/samples/description.txt")
bench_args=(--firmware samples/firmware.bin --description "$description" "$@")
core_args=(--benchmark_min_time=0.5 --benchmark_repetitions=3
  --benchmark_report_aggregates_only=true --benchmark_format=csv)
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
SECONDS=0

# The machine's load around each part: the load average before and after, and the other
# processes that used the most CPU meanwhile (from /proc, this run's own programs left out).
cpu_snapshot() {
  for stat in /proc/[0-9]*/stat; do
    cat "$stat" 2>/dev/null || true # gone meanwhile
    echo
  done | awk 'NF > 15 {
    line = $0; sub(/^[0-9]+ \(/, "", line); comm = substr(line, 1, index(line, ") ") - 1)
    sub(/^.*\) /, "", line); split(line, f, " ")
    print $1, f[12] + f[13], comm
  }'
}
busiest_others() { # before-file, after-file, seconds
  awk -v secs="$3" -v hz="$(getconf CLK_TCK)" '
    NR == FNR { before[$1] = $2; next }
    { comm = $3; for (i = 4; i <= NF; ++i) comm = comm " " $i
      if (comm ~ /^(vexor-|run-bench|wine|wineserver|Xvfb|perf$|awk$|cat$)/) next
      used[comm] += $2 - (($1 in before) ? before[$1] : 0) }
    END { for (c in used) if (used[c] > 0) printf "%.0f %s\n", 100 * used[c] / hz / secs, c }' \
    "$1" "$2" | sort -rn | awk 'NR <= 5' | awk '{ c = $2; for (i = 3; i <= NF; ++i) c = c " " $i
      printf "%s%s %s %%", (NR > 1 ? ", " : ""), c, $1 } END { if (NR == 0) printf "none" }'
}
measured() { # part, command...: runs the command, noting the machine's load around it
  local part=$1 before after started=$SECONDS
  shift
  before=$(cut -d ' ' -f 1-3 /proc/loadavg)
  cpu_snapshot >"$WORK/cpu-before"
  "$@"
  local status=$?
  cpu_snapshot >"$WORK/cpu-after"
  after=$(cut -d ' ' -f 1-3 /proc/loadavg)
  local secs=$((SECONDS - started > 0 ? SECONDS - started : 1))
  # A file, not a variable: the Wine part runs inside a pipeline, in a subshell.
  echo "The machine's load while this was measured: load average (1, 5, 15 min) $before before," \
    "$after after ($secs s); the other processes that used the most CPU meanwhile (% of one" \
    "core): $(busiest_others "$WORK/cpu-before" "$WORK/cpu-after" "$secs")." >"$WORK/load-$part"
  return $status
}
load_line() { # part
  if [ -f "$WORK/load-$1" ]; then
    cat "$WORK/load-$1"
    echo
  fi
}

cd "$ROOT"
if [ -n "$whole_parts" ]; then
  echo "vexor-bench: the whole-process figures ($whole_parts; about four minutes)" >&2
  measured whole build-bench/vexor-bench "${bench_args[@]}" --only "$whole_parts" >"$WORK/figures.md"
fi
if wanted core; then
  echo "vexor-bench: the core's in-process figures" >&2
  measured core build-bench/vexor-bench-core "${core_args[@]}" 2>"$WORK/core.err" >"$WORK/core.csv"
fi
if wanted many; then
  echo "vexor-bench: many devices on one vexor-flash and on the bare host, both ways (about three minutes)" >&2
  measured many build-bench/vexor-bench "${bench_args[@]}" --only many >"$WORK/many.md"
fi
if wanted window; then
  echo "vexor-bench: the window as the host" >&2
  measured window build-bench/vexor-bench "${bench_args[@]}" --only window >"$WORK/window.md"
fi
if wanted station; then
  echo "vexor-bench: sixteen devices in the station window, beside vexor-flash and the bare host (about a minute)" >&2
  measured station build-bench/vexor-bench "${bench_args[@]}" --only station >"$WORK/station.md"
fi
wine_args=(--only wine --wine-exe build-windows/vexor-flash.exe --wine-run tools/wine-run
  --wine-port "COM7=$WORK/com7")
if [ -z "$wine_skip" ]; then
  echo "vexor-bench: vexor-flash beside vexor-flash.exe under Wine (about a minute)" >&2
  if ! wine_setup; then
    wine_skip="the Wine prefix could not be set up: $(tail -n 3 "$WORK/wine-setup.log" | tr '\n' ' ')"
  elif ! measured wine build-bench/vexor-bench "${bench_args[@]}" "${wine_args[@]}" 2>&1 >"$WORK/wine.md" |
    tee "$WORK/wine.err" >&2; then
    wine_skip="vexor-bench failed: $(tail -n 2 "$WORK/wine.err" | tr '\n' ' ')"
  fi
fi
if wanted latency; then
  echo "vexor-bench: the whole update through a simulated USB adapter's latency timer (about two minutes)" >&2
  measured latency bench/latency-bench.sh build-bench 3 >"$WORK/latency.md"
fi
[ -z "$wine_skip" ] || ! wanted wine || echo "vexor-bench: the Wine part is left out: $wine_skip" >&2
load_after=$(cut -d ' ' -f 1-3 /proc/loadavg)

# Google Benchmark's CSV (name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...)
# as a Markdown table of the medians of the repetitions.
core_table() {
  echo "| benchmark | block | CPU time | MB/s (10^6 bytes of block data per CPU second) |"
  echo "|---|---:|---:|---:|"
  awk -F, 'NR > 1 && $1 ~ /_median"$/ {
    gsub(/"/, "", $1); sub(/_median$/, "", $1)
    n = split($1, part, "/")
    printf "| %s | 0x%03X | %.2f %s | %.1f |\n", part[1], part[2], $4, $5, $6 / 1e6
  }' "$WORK/core.csv"
}

quote() {
  local out="" arg
  for arg in "$@"; do
    if [[ "$arg" =~ ^[A-Za-z0-9_./=:-]+$ ]]; then out+=" $arg"; else out+=" '${arg//\'/\'\\\'\'}'"; fi
  done
  echo "${out# }"
}

# The machine, the commit and the load around the measurements.
machine() {
  echo "## Machine"
  echo
  echo "- CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), nproc $(nproc)"
  echo "- Kernel: $(uname -sr)"
  echo "- Compiler: $(c++ --version | head -n 1); Release build (-O3)"
  echo "- Commit: $(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet HEAD -- bench serial session tools ui update ':!bench/RESULTS.md' 2>/dev/null || echo ' (with uncommitted changes)')"
  echo "- Load average (1, 5, 15 min): $load_start before the build, $load_before before the"
  echo "  measurements, $load_after after them"
  echo
  busy() { awk -v load="$1" -v cores="$(nproc)" 'BEGIN { exit !(load > cores / 2) }'; }
  if busy "${load_before%% *}"; then
    echo "The machine was busy when the measurements began (1-minute load ${load_before%% *} on"
    echo "$(nproc) cores): other work competed for the CPUs, which shows most in the 99th"
    echo "percentiles and in the whole update's ratio (every late wake-up of the host or the"
    echo "simulator counts)."
    echo
  elif busy "${load_after%% *}"; then
    echo "The 1-minute load was ${load_after%% *} on $(nproc) cores at the end. Much of it can be the"
    echo "benchmarks' own (the many-devices part runs up to 64 simulators at once); whether other"
    echo "work ran shows in each part's own line, which names the busiest other processes."
    echo
  fi
}

# Section 5: the flashers' table and how it was taken, or why it is missing.
wine_section() {
  if [ -n "$wine_skip" ]; then
    echo "### 5. vexor-flash, native and under Wine"
    echo
    echo "Not measured: ${wine_skip% }."
    return
  fi
  cat "$WORK/wine.md"
  echo "How it was taken: vexor-flash from build-bench (Release, -O3); vexor-flash.exe from"
  echo "build-windows as \`./run windows\` builds it ($(x86_64-w64-mingw32-g++-posix --version | head -n 1),"
  echo "RelWithDebInfo, -O2), run through tools/wine-run by $("$WINE_DIR/wine64" --version) in a"
  echo "Wine prefix of the run's own. The prefix offers COM7 through \`HKLM\\Software\\Wine\\Ports\`"
  echo "as a fixed path that each run's simulator links to its terminal; Wine's server and services"
  echo "are started before the first run, and each program's start-up comes before the first"
  echo "request, outside every figure. There is no goal for the Wine figures: Wine's serial layer"
  echo "is not Windows (a COM port on a pseudo-terminal is Wine's emulation of comm events and"
  echo "reads), so they show what the Windows receiver costs there and guard it from getting"
  echo "worse; the native flasher beside it is the same measurement of the Linux receiver."
}

# Sections 4 to 7, each with the machine's load while it was measured.
core_section() {
  echo "### 4. Core throughput (in-process, Google Benchmark)"
  echo
  echo "SendFrame stuffs a block into a frame and hands it to a sink that discards it; Obrab"
  echo "handles one block request whole (the image file opened, read and closed, the frame"
  echo "built and written to a discarding sink); RequestImageRead is the image file's share of"
  echo "that (opened anew, T and the block read, closed, as at every request). Medians of 3"
  echo "repetitions."
  echo
  core_table
  if grep -q 'Library was built as DEBUG' "$WORK/core.err"; then
    echo
    echo "(Google Benchmark warns that Debian's libbenchmark is built without NDEBUG; that"
    echo "concerns the library's own bookkeeping between runs, not the code measured.)"
  fi
  echo
  load_line core
}
sections() {
  if [ -n "$whole_parts" ]; then
    cat "$WORK/figures.md"
    load_line whole
    if wanted smallest; then where_smallest_goes; fi
  fi
  if wanted core; then core_section; fi
  if wanted wine; then
    wine_section
    echo
    load_line wine
  fi
  if wanted many; then
    cat "$WORK/many.md"
    load_line many
    where_many_goes
  fi
  if wanted window; then
    cat "$WORK/window.md"
    load_line window
    where_window_goes
  fi
  if wanted latency; then latency_section; fi
  if wanted station; then
    cat "$WORK/station.md"
    load_line station
    where_station_goes
  fi
}

# What the profiles of the station window showed; the figures above are this run's.
where_station_goes() {
  cat <<'EOF_STATION'
Where the time goes in the station window (perf record --call-graph dwarf at 999 Hz over two
rounds of 16 devices, 1668 samples of vexor-station's threads, before the change below): the
window cost 400 to 530 us of CPU a request while the devices updated, eight to ten times
vexor-flash's whole 50 us, and most of it was painting. 58 % of its samples were under
StationTileWidget::Show, 57 % in QProgressBar::paintEvent, nearly all reached through
QWidget::repaint: QProgressBar::setValue repaints at once whenever the value it shows changes,
and a tile was shown again at every step of its percentage, about 100 steps an update, so 16
tiles painted some 600 bars a second. The update sessions themselves (the receivers' threads:
the line, Obrab, the image read, the write) were 12 %, some 60 us a request. Putting the bar's
repaint off to the event loop's next turn did not help (the steps of different tiles seldom
fall in the same turn). Tiles whose progress alone moved are now drawn together every 100 ms,
a change of state at once: the window's CPU while updating fell from 493 us a request (9
rounds, the same day, at commit 8f1129b) to 189 us (5 rounds, at fdaf812), about four times
vexor-flash's, for ten drawings a second of every working tile. The turnaround p99 missed
1 ms in the runs of that day beside other work (the window 5.3 ms at fdaf812, 9.7 ms before
the change; the bare host 0.87 to 4.2 ms): 16 simulators share two cores with the host. On a
quiet machine it is well under 1 ms for all three hosts (0.49 to 0.78 ms for the window in
the runs since).

EOF_STATION
}

latency_section() {
  echo "### 8. Through a USB adapter's latency timer"
  echo
  echo "A USB serial adapter holds what the device sends until 62 bytes are waiting or its latency"
  echo "timer has run since the first of them (16 ms by default); every request line is shorter, so"
  echo "each waits out the whole timer. vexor-sim --adapter-latency plays such an adapter between"
  echo "its paced line and the terminal; vexor-flash is the host. On Linux vexor asks the driver for"
  echo "low latency when it opens a port (the timer at 1 ms); on Windows an administrator sets it."
  echo
  cat "$WORK/latency.md"
  echo
  load_line latency
}

# What a probe in the window showed; the figures above are this run's.
where_window_goes() {
  cat <<'EOF_WINDOW'
Where the time goes in the window (a probe timing the log's appends and the event loop's turn
after them, on the offscreen platform with other work on the machine): one line appended to
the log costs some 50 us, as much with 10,000 lines as with none; the repaint that follows
costs 0.6 to 0.8 ms, more than everything else a line needs. The log used to take each device
line on the event loop's next turn, so every line was followed by a repaint and the next
request waited behind it (p50 0.58 ms with the log growing). Device lines now gather for
20 ms before they reach the log: one append and one repaint per batch, at most 50 a second,
and a request waits for one repaint at most when it arrives during one. The gauge's own
repaint per block is small.

EOF_WINDOW
}

# What the profiles of the many-device runs showed; the figures above are this run's.
where_many_goes() {
  cat <<'EOF_MANY'
Where the time goes with many devices (perf record and perf stat on vexor-flash with 16
devices, strace -c for its system calls): the flasher's CPU is almost all the kernel's. A
block request used to wake two threads, the receiver and then the worker the line was handed
to; a worker's session now runs on a strand that lets the receiver handle its own line when
nothing else runs for the port, so a request wakes one thread (an update of 999 requests makes
12 futex calls in all). What remains per request is seven system calls, the same seven as the
bare host reading the image: the receiver's read, the image file opened, measured (fstat), T
and the block read (two pread) and closed, and the frame's write. (The receiver used to wait in
poll() on the line and a wake-up descriptor before its read, an eighth call and a second wait
queue a request; it now sleeps in read() itself on a blocking descriptor of the terminal, and a
stop reaches it with a signal. A ninth, the image's lookup by name, used to come before the
open on every request; it is now made only when the open fails, to tell a missing image from
one that cannot be opened.) The bare host with its frames from memory makes two, read and
write. On this virtual machine a wake-up
and a system call are dear (the switch's interrupt re-enable alone was about a third of every
sample). The image is read afresh for every request on purpose: the file may be replaced
between two requests, and a removed image must be noticed at the next one (see the fault
tests). What that rule costs is the bare host reading the image beside the bare host with its
frames from memory, in the second table: some 10 us of CPU a request and 0.5 to 1 point of a
core at 16 devices. What vexor-flash costs beyond the bare host reading the image (1.5 to 2
points at 16 devices, or 50 ms of CPU for an update of 16 devices that lasts 2.7 s, in perf
stat pairs) is its own, in two parts:
- about 30 ms is its start and end, not its requests: with 16 ports it starts 33 threads (a
  worker and a receiver for each port), opens and sets up each port and ends it all again,
  35 ms of CPU in all against 10 ms with one port (perf stat on a flasher whose devices never
  ask, ended by --find-timeout). Threads are dear here: a test program that starts 32 threads
  and ends them used 12 to 17 ms of CPU (6 to 8 ms with 1 MiB stacks instead of the default
  8 MiB). The bare host starts one thread a port and sets up nothing.
- the rest, some 10 us a request then: the receiver's poll (gone since, see above) and the
  session's bookkeeping (the strand, the display's progress, the tally of the bytes served).
  Since then a port has no worker thread (one thread carries every port's deadlines) and the
  receiver no poll: with 16 ports whose devices never ask, vexor-flash's start and end cost
  some 8 to 9 ms of CPU against the bare host's 4 to 5 ms.
The flasher's start-up used to read the system's whole list of ports once a port, for the
record's USB facts, even with no record asked for; 16 ports cost 43 ms of CPU before the
first poll then, 25 to 32 ms now.

The worst device's ratio at 16 devices misses 1.015 with the bare hosts too in most runs (from
1.0147 to 1.0223 in the runs of the day this was written; the goals' last two columns give this
run's): the simulators' and the pseudo-terminals' lateness on this machine, whatever the host
does, and the same holds for the most devices within 1.02. What vexor-flash adds to the worst
device beyond them is its CPU per request turned into waiting: all devices answer the same
first poll and then ask in step, so at every request the receivers queue for two cores shared
with as many simulators, and each request's extra CPU lengthens the queue (with 4 devices the
simulator's turnaround p50 was some 300 us with vexor-flash against 150 to 230 us with the bare
host, in runs by hand). The simulators together cost several times the host (the last column of
the first table): each wakes for the frame and again when the line has carried it and the next
request, spinning only the last stretch before that moment. The stretch now follows the 90th
percentile of the simulator's last 64 wake-ups' lateness instead of jumping halfway to every
late one, which took 64 simulators from about 63 % to 54 % of a core side by side, with the
same ratios at 0x010 (six runs each, within this machine's noise).

EOF_MANY
}

# What the smallest blocks leave to the host, and what the machine takes.
where_smallest_goes() {
  cat <<'EOF_SMALLEST'
Where the time goes at 0x010: the wire takes 2.45 ms a request, so 5 % leaves 0.12 ms a request
for everything else: the pseudo-terminal both ways (the kernel hands a pseudo-terminal's bytes
to a worker thread in each direction, so each way is two wake-ups), the host's wake-up and
work, and the simulator's. The bare host, which does nothing but read and write, needed from
1.04 to 1.16 x the wire in runs a minute apart on this machine (its wake-ups are late by 38 us
at the median and by 90 to 165 us at the 99th percentile, measured with clock_nanosleep), so
the goal sits at this machine's floor, and the section's last column is the figure that says
what each host adds. The image rule (the file opened, read and closed at every request, five
system calls before the frame can go) is what the bare host reading the image adds: 0.016 and
0.044 x the wire in the first two runs with rotated rounds, some 8 us a request in the core
benchmark (RequestImageRead, section 4), more with the caches cold between requests.
vexor-flash wakes once a request, reads the image afresh, and came out 0.004 and 0.019 x the
wire beyond the bare host reading the image in those two runs (this run's figures are in the
table above): what remains its own is that small, and as large as the noise between runs. In
the runs before the rounds were rotated, vexor-flash always came right after the 10 s baseline
run and came out about 0.05 x the wire worse than the bare host in every bench run, while pairs
run by hand showed some 0.015: the place in the round made most of that difference. The window
must take every line over to its own thread, and its stand-in wakes twice.

EOF_SMALLEST
}

if [ -n "$only" ]; then
  echo "# vexor-bench: $only (\`./run bench --only $only\`; bench/RESULTS.md left as it is)"
  echo
  echo "Taken on $started; the measurements took ${SECONDS} s."
  echo
  machine
  sections
  if wanted wine; then [ -z "$wine_skip" ]; fi # a status of 1 when Wine could not be measured
  exit
fi

{
  echo "# Benchmark results"
  echo
  echo "Written by \`./run bench\` (bench/run-bench.sh) on $started; the measurements took ${SECONDS} s."
  echo
  machine
  echo "## Reproduce"
  echo
  echo '```'
  echo "./run bench"
  echo "# which runs, from the top of the tree, after building build-bench in Release:"
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}" --only "$whole_parts")"
  echo "$(quote build-bench/vexor-bench-core "${core_args[@]}")"
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}" --only many)"
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}" --only window)"
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}" --only station)"
  echo "# and, with a Wine prefix of its own that offers COM7 as RUN/com7 (./run bench --only wine):"
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}" "${wine_args[@]}" | sed "s|$WORK/|RUN/|")"
  echo "# and the whole update through a simulated USB adapter's latency timer (--only latency):"
  echo "bench/latency-bench.sh build-bench 3"
  echo "# one part alone: ./run bench --only LIST (${ALL_PARTS[*]}), comma-separated"
  echo '```'
  echo
  echo "## How the figures are taken"
  echo
  cat <<'EOF_NOTES'
- The device is vexor-sim, a separate process on a pseudo-terminal. The host is played inside
  vexor-bench by the same UpdateSession the window and the flasher drive: SerialPort::Open on
  the terminal, the receiver posting each line to a ThreadLoop standing in for the window's
  event loop (a queue and a condition variable), Obrab with a display that shows nothing, one
  poll at once and then every 1500 ms until the first request. Sections 5 and 6 run the
  flasher program itself, section 7 the window itself.
- The baseline is the same host with bench/BaselineReceiver in place of TMyThread: one-byte
  read() calls and a 10 ms sleep whenever nothing has arrived, lines cut by the same
  LineAssembler. Nothing else differs.
- Turnaround is the simulator's own clock (vexor-sim --timing): from its write of the request's
  CR returning to its read of the frame's final 0xC0 returning. The host's share beside it is
  taken inside the host: the receiver completing the line, the event loop taking it up, Obrab
  starting the port write, Obrab returning.
- The whole update's bytes and time are the simulator's (vexor-sim --summary): every byte both
  ways from the first request's first byte to the identity frame's end byte, the polls before
  the first request left out. The simulator waits while the line carries each frame and the
  next request (one wait a block: the request starts on the line the moment the frame has
  arrived); with --precise that wait ends on time (no timer slack, its last stretch spun, as
  long as the simulator's wake-ups have lately been late, 0.25 ms at most) rather than late by
  the system's wake-up latency, which would otherwise count against the host. What remains of
  its own lateness (late wake-ups under load, its writes to the terminal) is shown apart, with
  the ratio the update would have without it.
- CPU time is the host process's (all threads, CLOCK_PROCESS_CPUTIME_ID) from the port's open
  to the identity frame written; the simulator's is not in it. With many devices, the flasher's
  and the simulators' CPU come from wait4 at their ends.
- Each part is followed by the machine's load while it was measured; other work on the two
  cores shows most in the 99th percentiles and in the worst device's ratio.
EOF_NOTES
  echo
  echo "## Figures"
  echo
  sections
} >"$RESULTS.new"
# The records benchmark (bench/records/) writes its own section, kept between its markers.
if [ -f "$RESULTS" ]; then
  sed -n '/^<!-- records -->$/,/^<!-- \/records -->$/p' "$RESULTS" >"$RESULTS.records"
  if [ -s "$RESULTS.records" ]; then { echo; cat "$RESULTS.records"; } >>"$RESULTS.new"; fi
  rm -f "$RESULTS.records"
fi
mv "$RESULTS.new" "$RESULTS"

cat "$RESULTS"
