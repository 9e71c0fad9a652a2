#!/usr/bin/env bash
# Makes docs/legend.png, the labelled picture of the timeline's marks, from the
# fixture of the legend tool: the fixture, its first screen from the headless
# runner with the cursor clicked onto the last row, a check that every mark
# stands where the legend points, and the labels.
# Usage: docs/make-legend.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-$(cd "$(dirname "$0")" && pwd)/legend.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/legend" fixture "$work/legend.tqd"
status=0
"$build/tapvue" --headless --shots "$work" --keys-text 'y{CLICK:536,175}{SHOT:legend}{CTRL+c}' \
  "$work/legend.tqd" >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || { echo "make-legend: the viewer ended with status $status" >&2; exit 1; }
"$build/tools/legend" check "$work/legend.gvram"
"$build/tools/legend" draw "$work/legend.png" "$out"
