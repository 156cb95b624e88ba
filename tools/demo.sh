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
echo "What it carries:"
"$BUILD/vexor-pack" --info "$WORK/sample.img"

# Starts vexor-sim with the given options in the background (SIM = its pid) and sets PORT to the
# pseudo-terminal it prints first. Fails when the simulator does not come up.
start_sim() {
  local simout=$1
  shift
  "$BUILD/vexor-sim" "$@" >"$simout" &
  SIM=$!
  for _ in $(seq 200); do
    [ "$(wc -l <"$simout")" -ge 1 ] && break
    sleep 0.05
  done
  PORT=$(head -n 1 "$simout")
  if [[ "$PORT" != /dev/* ]]; then
    echo "The simulated device did not start: $PORT" >&2
    wait "$SIM" || true
    return 1
  fi
}

# Without a display: the whole update in the terminal. A one-file flasher (vexor-flash with the
# sample image appended) updates a simulated device, paced like the real 115200-baud line, first
# with the default output, then a second one as a production line runs it: quiet, with a record.
demo_flash() {
  local flasher="$WORK/vexor-flash-sample" simout="$WORK/sim.out" status=0
  "$BUILD/vexor-pack" --payload "$ROOT/samples/firmware.bin" --description "$description" \
    --base "$BUILD/vexor-flash" -o "$flasher" >/dev/null
  echo
  echo "The one-file flasher says what it carries:"
  echo "\$ $flasher --info"
  "$flasher" --info
  start_sim "$simout" --image "$flasher" --polls 1 --baud 115200 --quiet || return 1
  echo
  echo "A simulated device waits on $PORT. The one-file flasher updates it:"
  echo "\$ $flasher -p $PORT"
  "$flasher" -p "$PORT" || status=$?
  wait "$SIM" || true
  echo "The device's verdict: $(tail -n 1 "$simout")"

  start_sim "$simout" --image "$flasher" --polls 1 --baud 115200 --quiet || return 1
  echo
  echo "Another device on $PORT, updated as a production line would: the outcome only, and a"
  echo "record appended to a report file:"
  echo "\$ $flasher -q --require-complete --report $WORK/line.jsonl -p $PORT"
  "$flasher" -q --require-complete --report "$WORK/line.jsonl" -p "$PORT" || status=$?
  wait "$SIM" || true
  echo "The device's verdict: $(tail -n 1 "$simout")"
  echo "The record:"
  cat "$WORK/line.jsonl"
  return "$status"
}

# With a display: the window against the simulated device. The operator clicks the simulator's
# port in the list and watches the update reach step 4 (test mode); closing the window ends the
# demo and prints the device's verdict.
demo_window() {
  local simout="$WORK/sim.out" status=0
  # Waits up to 10 minutes for the port to be chosen; stays in test mode until the window closes.
  start_sim "$simout" --image "$WORK/sample.img" --block-size 100 --baud 115200 \
    --timeout 600 --linger forever --quiet || return 1
  echo
  echo "A simulated device waits on $PORT. In the window, click $PORT in the port list:"
  echo "the window polls it, sends the whole image block by block and ends in test mode"
  echo "(\"UpLoad step 4 of 4\"), where Ask sends the device a question. Close the window to finish."
  VEXOR_PORTS="$PORT" "$BUILD/Prg_Vexor" "$WORK/sample.img" || status=$?
  # Closing the window hangs up the port, which ends the device; one never chosen is told to go.
  for _ in $(seq 20); do
    kill -0 "$SIM" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$SIM" 2>/dev/null || true
  wait "$SIM" || true
  echo "The device's verdict: $(tail -n 1 "$simout")"
  return "$status"
}

if [ -n "${DISPLAY:-}" ]; then
  demo_window
else
  demo_flash
fi
