#!/usr/bin/env bash
# The whole update through a USB serial adapter, played by vexor-sim --adapter-latency: the
# adapter holds what the device sends until 62 bytes are waiting or its latency timer has run
# since the first of them. vexor-flash updates the simulated device at 115200 baud (--precise)
# at block sizes 0x100 and 0x010, on the bare pseudo-terminal and behind an adapter whose timer
# is 1 ms (what the low latency mode sets) and 16 ms (the default), in rounds of one update
# each. Prints a Markdown table: seconds and ratio to the wire limit, medians of the rounds.
# usage: latency-bench.sh BUILD-DIR [ROUNDS]   (BUILD-DIR holds vexor-sim, vexor-flash, vexor-pack)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
ROUNDS=${2:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

description=$(head -n 1 "$ROOT/samples/description.txt")
# 0x100: the sample as it is. 0x010 reaches 999 blocks of 16 bytes at most: a region of about
# 15 KB, made from the sample's first 15000 bytes.
"$BUILD/vexor-pack" --payload "$ROOT/samples/firmware.bin" --description "$description" \
  -o "$WORK/image-100.bin" >/dev/null
head -c 15000 "$ROOT/samples/firmware.bin" >"$WORK/firmware-010.bin"
"$BUILD/vexor-pack" --payload "$WORK/firmware-010.bin" --description "$description" \
  -o "$WORK/image-010.bin" >/dev/null

# One whole update; prints the simulator's summary: requests, bytes to the host, bytes from it,
# microseconds.
update() { # block-size adapter-ms (0: none)
  local size=$1 adapter=$2 image=$WORK/image-$1.bin
  local args=(--image "$image" --block-size "$size" --baud 115200 --precise --linger 0 --quiet
    --timeout 30 --summary "$WORK/summary")
  [ "$adapter" = 0 ] || args+=(--adapter-latency "$adapter")
  rm -f "$WORK/summary"
  "$BUILD/vexor-sim" "${args[@]}" >"$WORK/sim.out" &
  local sim=$! port=""
  for _ in $(seq 200); do
    port=$(head -n 1 "$WORK/sim.out" 2>/dev/null || true)
    [ -z "$port" ] || break
    sleep 0.05
  done
  "$BUILD/vexor-flash" -q -p "$port" -i "$image" --timeout 30 >/dev/null
  wait "$sim"
  cat "$WORK/summary"
}

echo "| block | requests | wire limit | pseudo-terminal | adapter at 1 ms | adapter at 16 ms | 16 ms beside 1 ms |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for size in 100 010; do
  : >"$WORK/runs"
  for round in $(seq "$ROUNDS"); do
    # Each round in another order, so no setting always comes first after a pause.
    for adapter in $(echo "0 1 16 0 1 16" | cut -d ' ' -f $((round % 3 + 1))-$((round % 3 + 3))); do
      echo "$adapter $(update "$size" "$adapter")" >>"$WORK/runs"
    done
  done
  awk -v size="$size" '
    function median(list, n,   sorted, i, j, t) {
      for (i = 1; i <= n; ++i) sorted[i] = list[i]
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
        if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
      return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    { n[$1]++; secs[$1, n[$1]] = $5 / 1e6; requests = $2; wire = ($3 + $4) * 10 / 115200 }
    END {
      for (a in n) { delete list; for (i = 1; i <= n[a]; ++i) list[i] = secs[a, i]; med[a] = median(list, n[a]) }
      printf "| 0x%s | %d | %.3f s |", toupper(size), requests, wire
      printf " %.3f s (%.2f) | %.3f s (%.2f) | %.3f s (%.2f) |", med[0], med[0] / wire, med[1], med[1] / wire, med[16], med[16] / wire
      printf " x%.2f, +%.1f ms a request |\n", med[16] / med[1], (med[16] - med[1]) * 1000 / requests
    }' "$WORK/runs"
done
echo
echo "Seconds from the first request's first byte to the identity frame's end byte (vexor-sim"
echo "--summary), median of $ROUNDS rounds; in brackets the ratio to the wire limit (all bytes"
echo "both ways x 10 / 115200 s)."
