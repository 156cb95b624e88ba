#!/usr/bin/env bash
# Redraws docs/records-report.png: a week of a small line's sample records loaded into SQLite,
# the report written, and the page photographed by headless Chromium.
# usage: report-screenshot.sh VEXOR_RECORDS OUTPUT.png
set -euo pipefail
TOOL=$(realpath "$1")
OUT=$(realpath -m "$2")
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/install-missing.sh"
install_missing chromium
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$HERE/sample-records.py" "$WORK/line.jsonl"
cd "$WORK"
"$TOOL" load line.jsonl --to records.sqlite >/dev/null
"$TOOL" report --from records.sqlite -o report.html >/dev/null
# No network, no profile of anyone's, nothing kept.
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$WORK/profile" \
  --window-size=1000,1750 --screenshot="$OUT" "file://$WORK/report.html" 2>/dev/null
echo "wrote $OUT"
