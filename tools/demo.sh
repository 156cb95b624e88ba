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

if [ -z "${DISPLAY:-}" ]; then
  demo_flash
fi
