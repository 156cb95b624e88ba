#!/usr/bin/env bash
# The picture of the Windows station window for the documentation, taken under Wine on a
# virtual display: ui/win32/station-screenshot.sh BUILD_DIR WINDOWS_BUILD_DIR
# (./run screenshot --windows). docs/station-windows.png: four simulated devices on COM7 to
# COM10, mid-update: two programming at different paces, one done, one failed with a device
# error.
# vexor-station-driver.exe (built with the tests) waits for that moment.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:?usage: ui/win32/station-screenshot.sh BUILD_DIR WINDOWS_BUILD_DIR}
WINBUILD=${2:?usage: ui/win32/station-screenshot.sh BUILD_DIR WINDOWS_BUILD_DIR}
export WINEPREFIX=$WINBUILD/station-screenshot-prefix
# The station and its file in a folder of the prefix's own C: drive, so that nothing of the build
# machine shows; the sample updater carries the image.
FOLDER=$WINEPREFIX/drive_c/Vexor
mkdir -p "$FOLDER"
cp "$ROOT/dist/Prg_Vexor-sample.exe" "$ROOT/dist/vexor-station.exe" "$FOLDER/"
cat >"$FOLDER/line3.station" <<'STATION'
title = "Line 3, VX RFID"
image = "Prg_Vexor-sample.exe"
work_order = "WO-1187"
quantity = 500
records = "line3.jsonl"
[match]
ports = ["COM7", "COM8", "COM9", "COM10"]
[[slot]]
label = "A1"
[[slot]]
label = "A2"
[[slot]]
label = "B1"
[[slot]]
label = "B2"
STATION
rm -f "$FOLDER/line3.jsonl"
# shellcheck source=tools/wine-desk.sh
source "$ROOT/tools/wine-desk.sh"
start_virtual_display 1100x820
wine_desk_prepare 'HKCU\Software\Wine\Explorer' Desktop Default \
  'HKCU\Software\Wine\Explorer\Desktops' Default 1100x820 \
  'HKLM\Software\Wine\Ports' COM8 "$WORK/COM8" \
  'HKLM\Software\Wine\Ports' COM9 "$WORK/COM9" \
  'HKLM\Software\Wine\Ports' COM10 "$WORK/COM10"

# Four devices, each paced like a line of its own speed (A2's at full speed); B1's says
# "Err   001" part of the way.
SIMS=()
plug_in() { # COM, simulator options...
  local com=$1
  shift
  "$BUILD/vexor-sim" --image "$FOLDER/Prg_Vexor-sample.exe" --timeout 120 --linger 30 \
    --link "$WORK/$com" --quiet "$@" >"$WORK/$com.out" &
  SIMS+=($!)
  for _ in $(seq 200); do
    [ -L "$WORK/$com" ] && break
    sleep 0.05
  done
}
plug_in COM7 --baud 19200
plug_in COM8
plug_in COM9 --baud 57600 --error 1 --error-at 40
plug_in COM10 --baud 9600
SIM="${SIMS[*]}"

(cd "$FOLDER" && exec "$ROOT/tools/wine-run" "$FOLDER/vexor-station.exe" --operator "Ann Lee" \
  'C:\Vexor\line3.station') &
WINDOW=$!
coproc DRIVER { "$ROOT/tools/wine-run" "$WINBUILD/vexor-station-driver.exe"; }
ask() {
  echo "$1" >&"${DRIVER[1]}"
  local answer
  read -r answer <&"${DRIVER[0]}"
  answer=${answer%$'\r'}
  [[ "$answer" == ok* ]] || { echo "ui/win32/station-screenshot.sh: $1: $answer" >&2; exit 1; }
}
ask "wait-window 60000"
ask "wait-tile 90000 COM8 done"
ask "wait-tile 90000 COM9 failed"
ask "wait-tile 90000 COM10 programming"
sleep 1 # the last paint of the tiles
import -window root "$ROOT/docs/station-windows.png"
echo "docs/station-windows.png"
