#!/usr/bin/env bash
# The Windows demo: dist/Prg_Vexor-sample.exe (the window with the sample firmware appended)
# under Wine, against the simulated device on a pseudo-terminal that a Wine prefix of the demo's
# own offers as COM7.
#   tools/demo-windows.sh BUILD_DIR WINDOWS_BUILD_DIR   (./run demo --windows builds both first)
#
# With a display, the operator clicks COM7 and watches the update reach step 4; closing the
# window ends the demo. Without one, the window runs on a virtual display (Xvfb), chooses COM7
# by itself (VEXOR_SELECT_PORT) and is closed once the device has reached test mode.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
WINBUILD=${2:-$ROOT/build-windows}
UPDATER=$ROOT/dist/Prg_Vexor-sample.exe
export WINEPREFIX=$WINBUILD/demo-prefix WINEDEBUG=-all PATH=/usr/lib/wine:$PATH
WORK=$(mktemp -d)
SIM="" XVFB="" WINDOW=""
cleanup() {
  for pid in $WINDOW $SIM; do kill -TERM "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -z "$XVFB" ] || kill -TERM "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The prefix offers $WORK/COM7 as COM7; the simulator makes that path a link to its terminal.
# Wine reads its port list when its server starts, so the server is restarted after the change.
"$ROOT/tools/wine-run" reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$WORK/COM7" /f >/dev/null
# The window's fonts where Windows has them; Wine takes the free look-alikes instead.
for pair in "Courier New=Liberation Mono" "Arial Black=Liberation Sans" "MS Sans Serif=Liberation Sans"; do
  "$ROOT/tools/wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${pair%%=*}" \
    /d "${pair#*=}" /f >/dev/null
done
wineserver -k 2>/dev/null || true
wineserver -w
# One server for the run, started here so that its messages stay out of the terminal.
wineserver -p 2>/dev/null

# In test mode the device answers Ask until the window closes; without a display, 3 s of it.
linger=3
[ -z "${DISPLAY:-}" ] || linger=forever
"$BUILD/vexor-sim" --image "$UPDATER" --block-size 100 --baud 115200 --timeout 600 \
  --linger "$linger" --link "$WORK/COM7" --quiet >"$WORK/sim.out" &
SIM=$!
for _ in $(seq 200); do
  [ -L "$WORK/COM7" ] && break
  sleep 0.05
done

echo "A simulated device waits on COM7 (a pseudo-terminal offered by Wine)."
if [ -n "${DISPLAY:-}" ]; then
  echo "In the window, click COM7: the window polls it, sends the whole image block by block and"
  echo "ends in test mode (\"UpLoad step 4 of 4\"), where Ask sends the device a question."
  echo "Close the window to finish."
  "$ROOT/tools/wine-run" "$UPDATER" || true
else
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
  XVFB=$!
  for _ in $(seq 200); do
    [ -s "$WORK/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$WORK/display")"
  echo "No display: the window runs on the virtual display $DISPLAY and chooses COM7 itself."
  VEXOR_SELECT_PORT=COM7 "$ROOT/tools/wine-run" "$UPDATER" &
  WINDOW=$!
  # The device ends a few seconds into test mode; the window then has nothing more to do.
  wait "$SIM" || true
  SIM=""
  kill -TERM "$WINDOW" 2>/dev/null || true
  wait "$WINDOW" 2>/dev/null || true
  WINDOW=""
fi
# Closing the window hangs up the port, which ends the device; one never chosen is told to go.
if [ -n "$SIM" ]; then
  for _ in $(seq 20); do
    kill -0 "$SIM" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$SIM" 2>/dev/null || true
  wait "$SIM" || true
  SIM=""
fi
echo "The device's verdict: $(tail -n 1 "$WORK/sim.out")"
