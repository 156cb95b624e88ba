#!/usr/bin/env bash
# ./run bench: builds the benchmarks in Release, measures the update against the simulated
# device (the current receiver beside the baseline) and the core in-process, then vexor-flash
# beside vexor-flash.exe under Wine, prints the tables and writes them to bench/RESULTS.md with
# the machine they ran on and the commands that reproduce them. Extra arguments go to
# vexor-bench (e.g. --repeat 1 for a quick look). `--only wine` measures the flashers alone and
# prints their table; RESULTS.md is then left as it is.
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

wine_only=0
args=()
while (($#)); do
  if [ "$1" = "--only" ] && [ "${2:-}" = "wine" ]; then
    wine_only=1
    shift 2
  else
    args+=("$1")
    shift
  fi
done
set -- ${args[@]+"${args[@]}"}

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
  ((wine_only)) || targets+=(vexor-bench-core)
  cmake -S "$ROOT" -B "$BUILD" -DVEXOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"
  # vexor-flash.exe as ./run windows builds it.
  if [ -z "$wine_skip" ] && ! {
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

cd "$ROOT"
if ((!wine_only)); then
  echo "vexor-bench: the whole-process figures (about two minutes)" >&2
  build-bench/vexor-bench "${bench_args[@]}" >"$WORK/figures.md"
  echo "vexor-bench: the core's in-process figures" >&2
  build-bench/vexor-bench-core "${core_args[@]}" 2>"$WORK/core.err" >"$WORK/core.csv"
fi
wine_args=(--only wine --wine-exe build-windows/vexor-flash.exe --wine-run tools/wine-run
  --wine-port "COM7=$WORK/com7")
if [ -z "$wine_skip" ]; then
  echo "vexor-bench: vexor-flash beside vexor-flash.exe under Wine (about a minute)" >&2
  if ! wine_setup; then
    wine_skip="the Wine prefix could not be set up: $(tail -n 3 "$WORK/wine-setup.log" | tr '\n' ' ')"
  elif ! build-bench/vexor-bench "${bench_args[@]}" "${wine_args[@]}" 2>&1 >"$WORK/wine.md" |
    tee "$WORK/wine.err" >&2; then
    wine_skip="vexor-bench failed: $(tail -n 2 "$WORK/wine.err" | tr '\n' ' ')"
  fi
fi
[ -z "$wine_skip" ] || echo "vexor-bench: the Wine part is left out: $wine_skip" >&2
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
  echo "- Commit: $(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet HEAD -- bench serial tools update ':!bench/RESULTS.md' 2>/dev/null || echo ' (with uncommitted changes)')"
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
    echo "Other work started during the measurements (1-minute load ${load_after%% *} on $(nproc)"
    echo "cores at their end), which shows most in the later figures: the whole update's ratio"
    echo "(every late wake-up of the host or the simulator counts) and the core's timings."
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

if ((wine_only)); then
  echo "# vexor-flash under Wine (\`./run bench --only wine\`; bench/RESULTS.md left as it is)"
  echo
  echo "Taken on $started; the measurements took ${SECONDS} s."
  echo
  machine
  wine_section
  [ -z "$wine_skip" ] # a status of 1 when it could not be measured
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
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}")"
  echo "$(quote build-bench/vexor-bench-core "${core_args[@]}")"
  echo "# and, with a Wine prefix of its own that offers COM7 as RUN/com7 (./run bench --only wine):"
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}" "${wine_args[@]}" | sed "s|$WORK/|RUN/|")"
  echo '```'
  echo
  echo "## How the figures are taken"
  echo
  cat <<'EOF_NOTES'
- The device is vexor-sim, a separate process on a pseudo-terminal. The host is played inside
  vexor-bench by the same UpdateSession the window and the flasher drive: SerialPort::Open on
  the terminal, the receiver posting each line to a ThreadLoop standing in for the window's
  event loop (a queue and a condition variable), Obrab with a display that shows nothing, one
  poll at once and then every 1500 ms until the first request.
- The baseline is the same host with bench/BaselineReceiver in place of TMyThread: one-byte
  read() calls and a 10 ms sleep whenever nothing has arrived, lines cut by the same
  LineAssembler. Nothing else differs.
- Turnaround is the simulator's own clock (vexor-sim --timing): from its write of the request's
  CR returning to its read of the frame's final 0xC0 returning. The host's share beside it is
  taken inside the host: the receiver completing the line, the event loop taking it up, Obrab
  starting the port write, Obrab returning.
- The whole update's bytes and time are the simulator's (vexor-sim --summary): every byte both
  ways from the first request's first byte to the identity frame's end byte, the polls before
  the first request left out. The simulator waits while the line carries each request and each
  frame; with --precise those waits end on time (no timer slack, the last 0.25 ms spun) rather
  than late by the system's wake-up latency, which would otherwise count against the host.
  What remains of its own lateness (late wake-ups under load, its writes to the terminal) is
  shown apart, with the ratio the update would have without it.
- CPU time is the host process's (all threads, CLOCK_PROCESS_CPUTIME_ID) from the port's open
  to the identity frame written; the simulator's is not in it.
EOF_NOTES
  echo
  echo "## Figures"
  echo
  cat "$WORK/figures.md"
  echo "### 4. Core throughput (in-process, Google Benchmark)"
  echo
  echo "SendFrame stuffs a block into a frame and hands it to a sink that discards it; Obrab"
  echo "handles one block request whole (the image file opened, read and closed, the frame"
  echo "built and written to a discarding sink). Medians of 3 repetitions."
  echo
  core_table
  if grep -q 'Library was built as DEBUG' "$WORK/core.err"; then
    echo
    echo "(Google Benchmark warns that Debian's libbenchmark is built without NDEBUG; that"
    echo "concerns the library's own bookkeeping between runs, not the code measured.)"
  fi
  echo
  wine_section
} >"$RESULTS"

cat "$RESULTS"
