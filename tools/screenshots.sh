#!/usr/bin/env bash
# Screenshots of the dashboard in its states, of the update dialog and of the
# running program (dashboard beside the simulated game), each taken on its
# own X server (Xvfb). Fails when a window cannot be drawn.
# Usage: tools/screenshots.sh [build folder] [out folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
out="${2:-docs/screenshots}"
screen=(-a -s "-screen 0 1600x1000x24")
mkdir -p "$out"
cmake --build "$build" --target kelvaro kelvaro-screenshots

xvfb-run "${screen[@]}" "$build/bin/kelvaro-screenshots" "$out"

# The program itself, started with its F9 hotkey and some seconds into its run.
xvfb-run "${screen[@]}" bash -c '
  "$1/bin/kelvaro" >/dev/null 2>&1 &
  pid=$!
  sleep 8
  "$1/bin/kelvaro-screenshots" --press F9
  sleep 30
  kill -0 "$pid" || { echo "kelvaro ended early" >&2; exit 1; }
  "$1/bin/kelvaro-screenshots" --screen "$2/kelvaro.png"
  status=$?
  kill "$pid"
  exit $status
' _ "$build" "$out"
echo "$out/kelvaro.png"
