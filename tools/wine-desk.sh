# Sourced by the scripts that show the Windows window under Wine (tools/demo-windows.sh,
# ui/win32/screenshot.sh): a Wine prefix of their own with the simulator's terminal as COM7, a
# virtual display when there is no screen, and the cleaning up. Needs ROOT and WINEPREFIX set.
export WINEDEBUG=-all PATH=/usr/lib/wine:$PATH
WORK=$(mktemp -d)
SIM="" XVFB="" WINDOW=""
wine_desk_cleanup() {
  for pid in $WINDOW $SIM; do kill -TERM "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -z "$XVFB" ] || kill -TERM "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap wine_desk_cleanup EXIT

# wine_reg KEY NAME DATA: one registry value in the prefix.
wine_reg() {
  "$ROOT/tools/wine-run" reg add "$1" /v "$2" /d "$3" /f >/dev/null
}

# Offers $WORK/COM7 as COM7 (the simulator makes that path a link to its terminal) and maps the
# window's fonts to the free look-alikes where Windows would have them. Wine reads its port list
# when its server starts, so the server is restarted, persistent for the run and started here so
# that its messages stay out of the terminal. Extra registry values come as KEY NAME DATA triples.
wine_desk_prepare() {
  wine_reg 'HKLM\Software\Wine\Ports' COM7 "$WORK/COM7"
  wine_reg 'HKCU\Software\Wine\Fonts\Replacements' "Courier New" "Liberation Mono"
  wine_reg 'HKCU\Software\Wine\Fonts\Replacements' "Arial Black" "Liberation Sans"
  wine_reg 'HKCU\Software\Wine\Fonts\Replacements' "MS Sans Serif" "Liberation Sans"
  while (($# >= 3)); do
    wine_reg "$1" "$2" "$3"
    shift 3
  done
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p 2>/dev/null
}

# start_sim ARGS...: the simulator on COM7 (SIM its pid, its output in $WORK/sim.out).
start_sim() {
  "$BUILD/vexor-sim" "$@" --link "$WORK/COM7" --quiet >"$WORK/sim.out" &
  SIM=$!
  for _ in $(seq 200); do
    [ -L "$WORK/COM7" ] && break
    sleep 0.05
  done
}

# start_virtual_display WIDTHxHEIGHT: an Xvfb of the run's own as DISPLAY.
start_virtual_display() {
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 2>/dev/null &
  XVFB=$!
  for _ in $(seq 200); do
    [ -s "$WORK/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$WORK/display")"
}
