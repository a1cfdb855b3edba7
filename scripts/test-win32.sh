#!/usr/bin/env bash
# The Windows backend: cross-builds the Win32 desktop and its tests with
# MinGW-w64 (preset win32-cross), then runs them under Wine on a virtual X
# server. The Wine prefix is made afresh for each run and removed after it;
# Mono and Gecko are left out so that nothing asks to download them. The X
# server has 24-bit depth, so window bitmaps have 32 bits a pixel. Before
# that, the cross compiler's syntax check of the rest of the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset win32-cross
cmake --build --preset win32-cross
bash scripts/cross-syntax-check.sh build/win32-cross

prefix_parent="$(mktemp -d)"
trap 'rm -rf "$prefix_parent"' EXIT
export WINEPREFIX="$prefix_parent/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# One X server and one wineserver for the prefix's making and every test;
# the wineserver is ended before the X server goes away.
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  set -u
  wineboot --init
  wineserver --wait
  ctest --preset win32-cross
  status=$?
  wineserver --kill
  exit $status'
