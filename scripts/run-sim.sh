#!/usr/bin/env bash
# Installs the dependencies, builds kelvaro-sim and plays the simulated game
# for one simulated hour, printing the log and the summary. Further arguments
# go to kelvaro-sim (e.g. --faults heavy --seed 7).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target kelvaro-sim
exec build/default/bin/kelvaro-sim --hours 1 "$@"
