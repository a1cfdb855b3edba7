#!/usr/bin/env bash
# Installs every build and test dependency on Debian 12 by package name.
# Does nothing when all of them are already present. With
# --windows-deps-build, also the tools scripts/build-windows-deps.sh needs to
# build the Windows libraries from Debian's sources (CI takes them from the
# cache and does not need these); with --long-run, also what the long
# reliability run's report needs (scripts/long-run.sh).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libopencv-dev
  # PNG files, coded with libpng itself (and zlib, which the tests use too).
  libpng-dev zlib1g-dev
  nlohmann-json3-dev
  libfmt-dev
  libcurl4-openssl-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  qt6-base-dev
  # The loot chart: Qt Charts, whose CMake package also wants Qt's OpenGL
  # module's, which its own package does not pull in.
  qt6-charts-dev libqt6opengl6-dev
  libx11-dev libxtst-dev
  # The dashboard's tests and screenshots: an X server, and fonts with the
  # labels' symbols (▶ ✓ in DejaVu; ⏸ ⏹ 💾 🏆 in the emoji and symbol fonts).
  xvfb xauth x11-utils
  fonts-dejavu-core fonts-noto-color-emoji fonts-symbola
  python3
  # The fuzz targets (preset "fuzz"): clang and its libFuzzer and sanitizer
  # runtimes.
  clang-14 libclang-rt-14-dev
  # The Windows backend: cross compiler (posix threads), GoogleTest sources to
  # build for it, and Wine on the virtual X server to run its tests, with
  # Wine's own fonts (the Windows dashboard's under Wine).
  g++-mingw-w64-x86-64-posix googletest
  wine wine64 fonts-wine
)
windows_deps_build_packages=(
  # Debian's source packages fetched and unpacked, with their patches.
  dpkg-dev xz-utils
  # Qt's header generator (syncqt) and the host's moc, rcc, uic and tracegen.
  perl qt6-base-dev-tools
  ccache
)
long_run_packages=(
  # The long reliability run's report draws its plot with matplotlib.
  python3-matplotlib
)
[ "${1:-}" = --windows-deps-build ] && packages+=("${windows_deps_build_packages[@]}")
[ "${1:-}" = --long-run ] && packages+=("${long_run_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
