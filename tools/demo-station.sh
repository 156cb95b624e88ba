#!/usr/bin/env bash
# The station demo: vexor-station on a four-slot fixture of simulated devices, plugged in one
# after another: two that update well, one that reports error 1 (model mismatch) part-way, one
# unplugged mid-update. Paced like the real 115200-baud line. Close the window to end; the
# records it appended are printed.
#   tools/demo-station.sh BUILD_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "The station demo is a window: run it with a display, or as xvfb-run -a ./run demo --station" >&2
  exit 1
fi
WORK=$(mktemp -d)
SIMS=()
cleanup() {
  local pid
  for pid in "${SIMS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

"$BUILD/vexor-pack" --payload "$ROOT/samples/firmware.bin" \
  --description "$(head -n 1 "$ROOT/samples/description.txt")" -o "$WORK/sample.img" >/dev/null
mkdir "$WORK/fixture"
cat >"$WORK/demo.station" <<STATION
title = "Demo line, four slots"
image = "sample.img"
work_order = "WO-DEMO"
quantity = 10
records = "demo.jsonl"

[[slot]]
label = "A1"
[[slot]]
label = "A2"
[[slot]]
label = "B1"
[[slot]]
label = "B2"
STATION

# A device plugged into the fixture: a simulator whose terminal is linked into the folder the
# station watches; the link goes with it (unplugged).
plug() {
  local name=$1
  shift
  "$BUILD/vexor-sim" --image "$WORK/sample.img" --baud 115200 --timeout 600 --quiet \
    --link "$WORK/fixture/$name" "$@" >"$WORK/$name.out" &
  SIMS+=($!)
}

echo "vexor-station on $WORK/demo.station; devices are plugged in one by one."
VEXOR_PORTS="$WORK/fixture/*" "$BUILD/vexor-station" --operator "Demo" "$WORK/demo.station" &
STATION_PID=$!
sleep 2
plug a
sleep 0.5
plug b --error 1 --error-at 40
sleep 0.5
plug c --hangup-at 60
sleep 0.5
plug d
status=0
wait "$STATION_PID" || status=$?
for name in a b c d; do
  echo "device $name: $(tail -n 1 "$WORK/$name.out" 2>/dev/null)"
done
echo "The records:"
cat "$WORK/demo.jsonl" 2>/dev/null || true
exit "$status"
