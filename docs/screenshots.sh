#!/usr/bin/env bash
# Takes the user guide's screenshots (docs/images/*.png) from the real e-CALLISTO files
# of the shared data folder, under a virtual X display.
#   docs/screenshots.sh [BUILD_DIR [DATA_DIR]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
data=${2:-$root/../shared/data}

cmake --build "$build" --target solvanta-guide-shots
QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
  "$build/docs/solvanta-guide-shots" "$data" "$here/images"
