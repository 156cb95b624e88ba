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
export WINEPREFIX=$WINBUILD/demo-prefix
# shellcheck source=tools/wine-desk.sh
source "$ROOT/tools/wine-desk.sh"
wine_desk_prepare

# In test mode the device answers Ask until the window closes; without a display, 3 s of it.
linger=3
[ -z "${DISPLAY:-}" ] || linger=forever
start_sim --image "$UPDATER" --block-size 100 --baud 115200 --timeout 600 --linger "$linger"

echo "A simulated device waits on COM7 (a pseudo-terminal offered by Wine)."
if [ -n "${DISPLAY:-}" ]; then
  echo "In the window, click COM7: the window polls it, sends the whole image block by block and"
  echo "ends in test mode (\"UpLoad step 4 of 4\"), where Ask sends the device a question."
  echo "Close the window to finish."
  "$ROOT/tools/wine-run" "$UPDATER" || true
  # Closing the window hangs up the port, which ends the device; one never chosen is told to go.
  for _ in $(seq 20); do
    kill -0 "$SIM" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$SIM" 2>/dev/null || true
else
  start_virtual_display 1024x768
  echo "No display: the window runs on the virtual display $DISPLAY and chooses COM7 itself."
  VEXOR_SELECT_PORT=COM7 "$ROOT/tools/wine-run" "$UPDATER" &
  WINDOW=$!
fi
# The device ends a few seconds into test mode (or once told to go); the window then has
# nothing more to do.
wait "$SIM" || true
SIM=""
echo "The device's verdict: $(tail -n 1 "$WORK/sim.out")"
