#!/usr/bin/env bash
# Renders the window's pictures for the documentation into docs/:
#   ui/screenshot.sh BUILD_DIR
# BUILD_DIR holds vexor-screenshot (./run screenshot builds it first). No display is needed: the
# window is drawn on Qt's offscreen platform.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: ui/screenshot.sh BUILD_DIR}
if [ ! -x "$BUILD/vexor-screenshot" ]; then
  echo "ui/screenshot.sh: $BUILD/vexor-screenshot not found; build first (./run build)" >&2
  exit 1
fi
"$BUILD/vexor-screenshot" "$ROOT/docs"
