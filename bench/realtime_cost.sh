#!/usr/bin/env bash
# What the bot costs the player's PC in real time: the real bot against the
# simulated game on the real clock (kelvaro-sim --realtime), for the same span
# at each window size, with the program's CPU (the drawing of the game's
# frames left out) as a share of one core, on average and over its busiest
# 10 s, and the peak resident memory: the process's, and the program's own
# (the process's less the game's images, which on the player's PC are
# another program's). Prints a Markdown table.
#
#   bench/realtime_cost.sh [build folder] [simulated hours per size] [sizes...]
#
# The span (0.05 h, three minutes, by default) holds village checks, a
# search, a deployment and the walls at every size.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
hours=${2:-0.05}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1299x731 1920x1080 2560x1440 3840x2160)
sim=$build/bin/kelvaro-sim
[ -x "$sim" ] || { echo "no $sim: build it first (cmake --build $build --target kelvaro-sim)" >&2; exit 1; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
echo "| size | attacks | walls | CPU, average | CPU, busiest 10 s | game's drawing (left out) | peak memory: program | process | game's images (left out) |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
for size in "${sizes[@]}"; do
  rm -rf "${data:?}"/*
  out=$("$sim" --realtime --hours "$hours" --size "$size" --quiet --data "$data") || true
  line=$(grep '^CPU do programa:' <<<"$out") || { echo "| $size | no figures: the run printed none |"; continue; }
  attacks=$(sed -nE 's/^Programa: ataques ([0-9]+).*/\1/p' <<<"$out")
  walls=$(sed -nE 's/^Programa: .* muros ([0-9]+)$/\1/p' <<<"$out")
  average=$(sed -nE 's/.*\(([0-9.]+)% de um núcleo,.*/\1/p' <<<"$line")
  busiest=$(sed -nE 's/.*, ([0-9.]+)% nos .*/\1/p' <<<"$line")
  drawing=$(sed -nE 's/.*desenho do jogo ([0-9.]+) s.*/\1/p' <<<"$line")
  memory=$(sed -nE 's/.*memória máxima ([0-9]+) MB.*/\1/p' <<<"$line")
  program=$(sed -nE 's/.*do programa ([0-9]+) MB.*/\1 MB/p' <<<"$line")
  images=$(sed -nE 's/.*imagens do jogo, até ([0-9]+) MB.*/\1 MB/p' <<<"$line")
  echo "| $size | $attacks | $walls | $average % | $busiest % | $drawing s | ${program:-not measured} | $memory MB | ${images:-not measured} |"
done
