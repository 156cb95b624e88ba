#!/usr/bin/env bash
# ./run bench: builds the benchmarks in Release, measures the update against the simulated
# device (the current receiver beside the baseline) and the core in-process, prints the tables
# and writes them to bench/RESULTS.md with the machine they ran on and the commands that
# reproduce them. Extra arguments go to vexor-bench (e.g. --repeat 1 for a quick look).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
RESULTS=$ROOT/bench/RESULTS.md
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

load_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
# The build's output goes to stderr, so stdout is the table alone.
{
  cmake -S "$ROOT" -B "$BUILD" -DVEXOR_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target vexor-sim vexor-bench vexor-bench-core
} >&2

description=$(head -n 1 "$ROOT/samples/description.txt")
bench_args=(--firmware samples/firmware.bin --description "$description" "$@")
core_args=(--benchmark_min_time=0.5 --benchmark_repetitions=3
  --benchmark_report_aggregates_only=true --benchmark_format=csv)
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
SECONDS=0

cd "$ROOT"
echo "vexor-bench: the whole-process figures (about two minutes)" >&2
build-bench/vexor-bench "${bench_args[@]}" >"$WORK/figures.md"
echo "vexor-bench: the core's in-process figures" >&2
build-bench/vexor-bench-core "${core_args[@]}" 2>"$WORK/core.err" >"$WORK/core.csv"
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

{
  echo "# Benchmark results"
  echo
  echo "Written by \`./run bench\` (bench/run-bench.sh) on $started; the measurements took ${SECONDS} s."
  echo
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
  echo "## Reproduce"
  echo
  echo '```'
  echo "./run bench"
  echo "# which runs, from the top of the tree, after building build-bench in Release:"
  echo "$(quote build-bench/vexor-bench "${bench_args[@]}")"
  echo "$(quote build-bench/vexor-bench-core "${core_args[@]}")"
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
} >"$RESULTS"

cat "$RESULTS"
