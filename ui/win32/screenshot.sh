#!/usr/bin/env bash
# Pictures of the Windows window for the documentation, taken under Wine on a virtual display:
#   ui/win32/screenshot.sh BUILD_DIR WINDOWS_BUILD_DIR   (./run screenshot --windows)
# docs/windows-step1.png: the window as it opens, the simulator's port listed;
# docs/windows-step3.png: the image on its way, the bar filling.
# Wine's own desktop window draws the frame (caption and close button), as no window manager
# runs on the virtual display; vexor-window-driver.exe (built with the tests) clicks the port.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:?usage: ui/win32/screenshot.sh BUILD_DIR WINDOWS_BUILD_DIR}
WINBUILD=${2:?usage: ui/win32/screenshot.sh BUILD_DIR WINDOWS_BUILD_DIR}
export WINEPREFIX=$WINBUILD/screenshot-prefix
# The log shows the updater's path: run it from a folder of the prefix's own C: drive, so the
# pictures show C:\Vexor\ rather than the build machine's folders.
mkdir -p "$WINEPREFIX/drive_c/Vexor"
UPDATER=$WINEPREFIX/drive_c/Vexor/Prg_Vexor-sample.exe
cp "$ROOT/dist/Prg_Vexor-sample.exe" "$UPDATER"
# shellcheck source=tools/wine-desk.sh
source "$ROOT/tools/wine-desk.sh"
start_virtual_display 640x720
# Every program of the prefix on one virtual desktop, which Wine draws with window frames.
wine_desk_prepare 'HKCU\Software\Wine\Explorer' Desktop Default \
  'HKCU\Software\Wine\Explorer\Desktops' Default 640x720
# Paced slowly enough that step 3 lasts some seconds.
start_sim --image "$UPDATER" --block-size 100 --baud 19200 --timeout 120 --linger 1

# Only the simulator's port, whatever serial ports the machine has.
VEXOR_PORTS=COM7 "$ROOT/tools/wine-run" "$UPDATER" &
WINDOW=$!
coproc DRIVER { "$ROOT/tools/wine-run" "$WINBUILD/vexor-window-driver.exe"; }
ask() {
  echo "$1" >&"${DRIVER[1]}"
  local answer
  read -r answer <&"${DRIVER[0]}"
  answer=${answer%$'\r'}
  [[ "$answer" == ok* ]] || { echo "ui/win32/screenshot.sh: $1: $answer" >&2; exit 1; }
}
shoot() {
  # The desktop is the display's only top-level window of any size.
  import -window root "$ROOT/docs/$1"
  echo "docs/$1"
}

ask "wait-window 60000"
ask "wait-log 60000 1"
sleep 1 # the first paint after the port list
shoot windows-step1.png
ask "click-item COM7"
ask "wait-text Panel1 60000 UpLoad step 3 of 4"
ask "wait-log 60000 ASK100 020"
shoot windows-step3.png
