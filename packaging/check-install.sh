#!/usr/bin/env bash
# Installs the Debian package, checks what it put in place and that the installed programs work
# together (a one-file flasher packed and run against the simulated device), then removes it and
# checks that nothing of it is left. Needs root; stops if vexor is installed already, so it never
# takes away an installation of the machine's own.
#   packaging/check-install.sh vexor_VERSION_amd64.deb
set -euo pipefail
DEB=$(realpath "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
VERSION=$(dpkg-deb -f "$DEB" Version)

fail() {
  echo "check-install: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${Status}' vexor 2>/dev/null | grep -q "install ok installed"; }

[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
if dpkg-query -W -f='${Status}' vexor 2>/dev/null | grep -q installed; then
  fail "vexor is installed already; remove it first (dpkg -r vexor)"
fi
WORK=$(mktemp -d)
cleanup() {
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  installed && dpkg -r vexor >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

dpkg -i "$DEB" || fail "dpkg -i $DEB failed"
installed || fail "vexor is not installed after dpkg -i"

# Every file the package holds is in place; the programs run and find their libraries.
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$WORK/files"
while read -r file; do [ -e "$file" ] || fail "$file is missing after installation"; done <"$WORK/files"
for program in Prg_Vexor vexor-station vexor-flash vexor-pack vexor-sim vexor-records; do
  [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is not an executable"
  if ldd "/usr/bin/$program" | grep -q "not found"; then fail "$program lacks a library"; fi
done
[ "$(/usr/bin/vexor-pack --version)" = "vexor-pack $VERSION" ] || fail "vexor-pack --version"
for file in /usr/share/applications/vexor.desktop /usr/share/doc/vexor/copyright \
  /usr/share/doc/vexor/README.md /usr/share/doc/vexor/docs/flasher.md \
  /usr/share/doc/vexor/docs/record.schema.json /usr/share/doc/vexor/examples/60-vexor.rules; do
  grep -q . "$file" || fail "$file is empty"
done

# A manual page for every program, made from its --help where it has one; completion for bash
# that offers the programs' own options.
for program in Prg_Vexor vexor-station vexor-flash vexor-pack vexor-sim vexor-records; do
  zcat "/usr/share/man/man1/$program.1.gz" | grep -q "^\.SH NAME" ||
    fail "no manual page for $program"
done
zcat /usr/share/man/man1/vexor-flash.1.gz | grep -q -- 'allow\\-incomplete' ||
  fail "vexor-flash's manual page does not hold its options"
completes() { # program, partial word: the completions bash offers
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "/usr/share/bash-completion/completions/$1"
    COMP_LINE="$1 $2"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=("$1" "$2"); COMP_CWORD=1
    "_${1//-/_}" "$1"; echo "${COMPREPLY[*]}"' completes "$1" "$2"
}
[ "$(completes vexor-flash --allow-i)" = "--allow-incomplete" ] || fail "vexor-flash does not complete"
[ "$(completes vexor-pack --raw-d)" = "--raw-description" ] || fail "vexor-pack does not complete"

# The installed programs together: vexor-pack makes a one-file flasher from the installed
# vexor-flash, which updates the installed simulator.
/usr/bin/vexor-pack --payload "$ROOT/samples/firmware.bin" \
  --description "$(head -n 1 "$ROOT/samples/description.txt")" --base /usr/bin/vexor-flash \
  -o "$WORK/flasher" >/dev/null
/usr/bin/vexor-sim --image "$WORK/flasher" --quiet >"$WORK/sim.out" &
sim=$!
for _ in $(seq 100); do
  [ -s "$WORK/sim.out" ] && break
  sleep 0.05
done
port=$(head -n 1 "$WORK/sim.out")
[[ "$port" == /dev/* ]] || fail "the installed vexor-sim did not start: $port"
"$WORK/flasher" -p "$port" --report "$WORK/line.jsonl" >"$WORK/flash.out" 2>&1 || fail "the update failed: $(tail -n 3 "$WORK/flash.out")"
wait "$sim" || fail "the simulated device says: $(tail -n 1 "$WORK/sim.out")"

# The installed flasher's record, loaded and summed up by the installed vexor-records.
/usr/bin/vexor-records load "$WORK/line.jsonl" --to "$WORK/records.sqlite" >/dev/null ||
  fail "vexor-records cannot load the flasher's record"
/usr/bin/vexor-records summary --from "$WORK/records.sqlite" --json | grep -q '"passed":1,' ||
  fail "vexor-records does not count the update"

# The installed station window (offscreen) updates a simulated device plugged into its fixture,
# then closes on SIGTERM as on the close button, its record written.
mkdir "$WORK/fixture"
printf 'image = "%s"\nrecords = "station.jsonl"\n[[slot]]\nlabel = "A1"\n' "$WORK/flasher" \
  >"$WORK/line.station"
/usr/bin/vexor-sim --image "$WORK/flasher" --quiet --timeout 60 \
  --link "$WORK/fixture/a" >"$WORK/station-sim.out" &
sim=$!
QT_QPA_PLATFORM=offscreen VEXOR_PORTS="$WORK/fixture/*" /usr/bin/vexor-station --operator ci \
  "$WORK/line.station" >"$WORK/station.out" 2>&1 &
station=$!
for _ in $(seq 1200); do
  [ -s "$WORK/station.jsonl" ] && break
  kill -0 "$station" 2>/dev/null || break
  sleep 0.05
done
wait "$sim" || fail "the simulated device says to the station: $(tail -n 1 "$WORK/station-sim.out")"
kill -TERM "$station" 2>/dev/null || true
wait "$station" || fail "vexor-station: $(tail -n 3 "$WORK/station.out")"
grep '"result":"ok"' "$WORK/station.jsonl" | grep -q '"operator":"ci","slot":"A1"' ||
  fail "vexor-station's record: $(cat "$WORK/station.jsonl" 2>/dev/null)"

dpkg -r vexor >/dev/null || fail "dpkg -r vexor failed"
! installed || fail "vexor is still installed after dpkg -r"
while read -r file; do [ ! -e "$file" ] || fail "$file is left after removal"; done <"$WORK/files"
[ ! -e /usr/share/doc/vexor ] || fail "/usr/share/doc/vexor is left after removal"
# Whatever dpkg still remembers of it (nothing, with no configuration files) goes too.
if dpkg-query -W vexor >/dev/null 2>&1; then dpkg -P vexor >/dev/null; fi
echo "check-install: $(basename "$DEB") installs, works and removes cleanly"
