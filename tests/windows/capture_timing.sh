#!/usr/bin/env bash
# What a frame of the game's window costs the Windows program under Wine:
# kelvaro-game.exe at each size given, and kelvaro-capture-timing.exe
# measuring the program's own capture of it, shown, covered and minimised.
# Run by hand after scripts/test-windows.sh has built and packed the program:
#
#   xvfb-run -a -s "-screen 0 2400x1400x24" \
#     bash tests/windows/capture_timing.sh PROGRAM-FOLDER BIN-FOLDER [SIZE ...]
#
# PROGRAM-FOLDER is the unpacked package (for its DLLs), BIN-FOLDER the
# cross build's bin/ (kelvaro-game.exe, kelvaro-capture-timing.exe). SIZE is
# WxH (default 1299x731 1920x1080).
set -uo pipefail
program_dir=$1 bin=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1299x731 1920x1080)
work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver --kill 2>/dev/null; rm -rf "$work"' EXIT
wineboot --init >/dev/null 2>&1 && wineserver --wait
cp "$program_dir"/*.dll "$bin/kelvaro-game.exe" "$bin/kelvaro-capture-timing.exe" "$work/"
for size in "${sizes[@]}"; do
  (cd "$work" && exec wine kelvaro-game.exe --size "$size" --seed 3 --faults off --at 0,0 >/dev/null 2>&1) &
  game=$!
  sleep 8
  (cd "$work" && wine kelvaro-capture-timing.exe --frames 60) 2>/dev/null
  kill "$game" 2>/dev/null
  wineserver --kill 2>/dev/null
  wait "$game" 2>/dev/null
done
