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
