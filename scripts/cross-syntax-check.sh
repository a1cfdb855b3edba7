#!/usr/bin/env bash
# The cross compiler's syntax check of the program's platform-free sources
# (src/config, src/core, src/tasks, src/bot) for Windows, against the same library
# headers the Linux build uses: Debian's OpenCV, libpng, nlohmann-json, fmt and
# curl headers, which describe the same library versions a Windows build links.
# No Windows builds of those libraries exist here, so nothing is linked; this
# catches what a Windows compiler and its C++ library refuse. Only the library
# folders are put on the include path, never /usr/include itself, so the
# sources meet MinGW-w64's own C library and Windows headers.
# Usage: scripts/cross-syntax-check.sh [build folder for the include links]
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=x86_64-w64-mingw32-g++-posix
links="${1:-build/win32-cross}/cross-include"

rm -rf "$links"
mkdir -p "$links"
ln -s /usr/include/nlohmann "$links/nlohmann"
ln -s /usr/include/fmt "$links/fmt"
ln -s /usr/include/x86_64-linux-gnu/curl "$links/curl"

sources=()
for folder in src/config src/core src/tasks src/bot; do
  [ -d "$folder" ] && sources+=("$folder"/*.cpp)
done

failed=()
for source in "${sources[@]}"; do
  if ! "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
      -DUNICODE -D_UNICODE -DNOMINMAX -D_WIN32_WINNT=0x0A00 \
      -DKELVARO_UPDATE_SERVER='"https://updates.kelvaro.invalid"' \
      -Isrc -isystem "$links" -isystem /usr/include/libpng16 -isystem /usr/include/opencv4 -isystem /usr/include/x86_64-linux-gnu/opencv4 \
      "$source"; then
    failed+=("$source")
  fi
done

echo "cross syntax check: ${#sources[@]} sources, ${#failed[@]} failed"
for source in "${failed[@]}"; do echo "  failed: $source"; done
[ ${#failed[@]} -eq 0 ]
