#!/usr/bin/env bash
# The Windows program: kelvaro.exe and kelvaro-calibrate.exe cross-built with
# MinGW-w64 against the Windows libraries of scripts/build-windows-deps.sh
# (preset windows-cross-test: the player's build, with its update server at
# the package test's local address), packed into the player's ZIP, then
#   - the import check of every executable and DLL in the unpacked ZIP
#     (scripts/check-windows-imports.sh);
#   - the package test under Wine on a virtual 24-bit X server
#     (tests/windows/package_test.sh), whose screenshots go to
#     build/windows-cross-test/screenshots (with --screenshots, also to
#     docs/screenshots/);
#   - the play test (tests/windows/play_test.sh): the packaged program plays
#     the simulated game as a Windows program (kelvaro-game.exe) for
#     KELVARO_PLAY_MINUTES minutes (default 9, for the anti-ban restart after
#     5; 0 leaves the test out), judged by the game's record; its files and
#     the game's record go to build/windows-cross-test/play.
#     KELVARO_PLAY_STARTER (uri, fallback or none) says what the relaunch
#     finds: the launch URI's scheme, the fall-back starter, or neither.
# The libraries come from the cache only: building them takes about an hour,
# which is not for every run. When the cache does not hold them this prints
# one line saying so and exits 77, which .ci/run shows as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
status=0
prefix=$(bash scripts/build-windows-deps.sh --cached) || status=$?
if [ "$status" -eq 3 ]; then
  echo "!!!!! THE WINDOWS PROGRAM WAS NOT BUILT: its libraries ($(bash scripts/build-windows-deps.sh --key)) are in neither the machine's cache nor ../shared/windows-deps/; scripts/build-windows-deps.sh builds them (about an hour) !!!!!"
  exit 77
fi
[ "$status" -eq 0 ] || exit "$status"
export KELVARO_WINDOWS_DEPS=$prefix

build=build/windows-cross-test
cmake --preset windows-cross-test
cmake --build --preset windows-cross-test
rm -rf "$build/package"
(cd "$build" && cpack -G ZIP)
zip=$(realpath "$(ls "$build"/package/kelvaro-*-win64.zip)")
echo "package: $zip ($(du -h "$zip" | cut -f1))"

unpacked=$(mktemp -d)
prefix_parent=$(mktemp -d)
trap 'rm -rf "$unpacked" "$prefix_parent"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
bash scripts/check-windows-imports.sh "$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)"

# The update server's port, as the build has it: one below the ephemeral
# ranges (Linux 32768-60999, Windows 49152-65535), which any test's outgoing
# connection or port-0 server beside this run could otherwise hold.
server=$(sed -n 's/^KELVARO_UPDATE_SERVER:STRING=//p' "$build/CMakeCache.txt")
port=${server##*:}

# A fresh Wine prefix for the run, without Mono and Gecko, so that nothing
# asks to download them; one X server and one wineserver for the prefix's
# making and the test, the wineserver ended before the X server goes.
export WINEPREFIX="$prefix_parent/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  set -u
  wineboot --init
  wineserver --wait
  bash tests/windows/package_test.sh "$1" "$2" "$3"
  status=$?
  wineserver --kill
  exit $status' _ "$zip" "$port" "$build/screenshots"

# The program playing the simulated game (kelvaro-game.exe, built beside it
# but not packed) through real Win32 windows, judged by the game's record.
# The screen is wide enough for the dashboard and the game side by side: the
# capture under Wine reads the screen, so the game must show uncovered.
play_minutes=${KELVARO_PLAY_MINUTES:-9}
if [ "$play_minutes" != 0 ]; then
  program_dir=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
  xvfb-run -a -s "-screen 0 2400x1000x24" bash -c '
    set -u
    bash tests/windows/play_test.sh "$1" "$2" "$3" "$4" "$5" "$6"
    status=$?
    wineserver --kill
    exit $status' _ "$program_dir" "$build/bin/kelvaro-game.exe" "$port" "$play_minutes" "$build/play" "${KELVARO_PLAY_STARTER:-uri}"
fi

if [ "${1:-}" = --screenshots ]; then
  cp "$build/screenshots/windows-painel.png" docs/screenshots/
fi
