#!/usr/bin/env bash
# The demo: packs the sample firmware into an image and shows what it carries.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

description=$(head -n 1 "$ROOT/samples/description.txt")
"$BUILD/vexor-pack" --payload "$ROOT/samples/firmware.bin" --description "$description" \
  -o "$WORK/sample.img"
echo "Packed the sample firmware into $WORK/sample.img:"
"$BUILD/vexor-pack" --info "$WORK/sample.img"

# Without a display: the whole update in the terminal. A one-file flasher (vexor-flash with the
# sample image appended) updates the simulated device, paced like the real 115200-baud line.
demo_flash() {
  local flasher="$WORK/vexor-flash-sample" simout="$WORK/sim.out" port="" status=0
  "$BUILD/vexor-pack" --payload "$ROOT/samples/firmware.bin" --description "$description" \
    --base "$BUILD/vexor-flash" -o "$flasher" >/dev/null
  "$BUILD/vexor-sim" --image "$flasher" --polls 1 --baud 115200 --quiet >"$simout" &
  local sim=$!
  for _ in $(seq 200); do
    [ "$(wc -l <"$simout")" -ge 1 ] && break
    sleep 0.05
  done
  port=$(head -n 1 "$simout")
  if [[ "$port" != /dev/* ]]; then
    echo "The simulated device did not start: $port" >&2
    wait "$sim" || true
    return 1
  fi
  echo
  echo "A simulated device waits on $port. The one-file flasher updates it:"
  echo "\$ $flasher -p $port"
  "$flasher" -p "$port" || status=$?
  wait "$sim" || true
  echo "The device's verdict: $(tail -n 1 "$simout")"
  return "$status"
}

# With a display: the window against the simulated device. The operator clicks the simulator's
# port in the list and watches the update reach step 4 (test mode); closing the window ends the
# demo and prints the device's verdict.
demo_window() {
  local simout="$WORK/sim.out" port="" status=0
  # Waits up to 10 minutes for the port to be chosen; stays in test mode until the window closes.
  "$BUILD/vexor-sim" --image "$WORK/sample.img" --block-size 100 --baud 115200 \
    --timeout 600 --linger forever --quiet >"$simout" &
  local sim=$!
  for _ in $(seq 200); do
    [ "$(wc -l <"$simout")" -ge 1 ] && break
    sleep 0.05
  done
  port=$(head -n 1 "$simout")
  if [[ "$port" != /dev/* ]]; then
    echo "The simulated device did not start: $port" >&2
    wait "$sim" || true
    return 1
  fi
  echo
  echo "A simulated device waits on $port. In the window, click $port in the port list:"
  echo "the window polls it, sends the whole image block by block and ends in test mode"
  echo "(\"UpLoad step 4 of 4\"), where Ask sends the device a question. Close the window to finish."
  VEXOR_PORTS="$port" "$BUILD/Prg_Vexor" "$WORK/sample.img" || status=$?
  # Closing the window hangs up the port, which ends the device; one never chosen is told to go.
  for _ in $(seq 20); do
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" || true
  echo "The device's verdict: $(tail -n 1 "$simout")"
  return "$status"
}

if [ -n "${DISPLAY:-}" ]; then
  demo_window
else
  demo_flash
fi
