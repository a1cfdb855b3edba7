#!/usr/bin/env bash
# The long reliability run: kelvaro-sim under heavy faults over several
# window sizes, calibrated and not, each part in a process of its own, then
# docs/reliability.md and its plot from what the parts left.
#
#   scripts/long-run.sh                 every part not yet done, then the report
#   scripts/long-run.sh PART ...        those parts (again), then the report
#   scripts/long-run.sh --report        the report from the parts done so far
#   scripts/long-run.sh --list          the parts
#
# KELVARO_JOBS parts run at once (default 2). Each part writes into
# build/long-run/<part>/: the summary (summary.txt), the program's files,
# the trace of its memory and counts every five simulated minutes
# (trace.csv) and its exit status (status), so the run can be made in
# pieces, on several days or machines, and merged: a part with a status is
# done and is not run again unless named.
set -euo pipefail
cd "$(dirname "$0")/.."

# part | size | calibrated first (yes/no) | simulated hours | seed
parts=(
  "1024x576-calibrated|1024x576|yes|2.5|11"
  "1024x576-calibrated-seed-19|1024x576|yes|2|19"
  "1024x576|1024x576|no|2.5|12"
  "1024x576-seed-18|1024x576|no|3|18"
  "1024x576-seed-20|1024x576|no|2|20"
  "1299x731|1299x731|no|2.5|13"
  "1299x731-seed-17|1299x731|no|2.5|17"
  "1600x900|1600x900|no|1.5|14"
  "1920x1080-calibrated|1920x1080|yes|1|15"
  "2560x1440-calibrated|2560x1440|yes|0.5|16"
)

out=build/long-run
jobs=${KELVARO_JOBS:-2}
sim=build/default/bin/kelvaro-sim

list() { for p in "${parts[@]}"; do IFS='|' read -r name size cal hours seed <<<"$p"; echo "$name: $size, calibrated $cal, $hours h, seed $seed"; done; }
report() {
  bash scripts/install-deps.sh --long-run
  # Debian's own interpreter, the one its matplotlib package serves.
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  "$python" scripts/reliability-report.py "$out" docs/reliability.md docs/reliability.png docs/reliability-findings.md
}

case "${1:-}" in
  --list) list; exit 0 ;;
  --report) report; exit 0 ;;
esac

bash scripts/install-deps.sh --long-run
cmake --preset default >/dev/null
cmake --build --preset default --target kelvaro-sim

chosen=("$@")
run_part() {  # the part's table row
  local name size cal hours seed
  IFS='|' read -r name size cal hours seed <<<"$1"
  local dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  local calibrate=()
  [ "$cal" = yes ] && calibrate=(--calibrate)
  echo "long-run: $name started ($size, $hours h)"
  local status=0
  "$sim" --hours "$hours" --seed "$seed" --size "$size" --faults heavy --quiet "${calibrate[@]}" \
    --data "$dir/data" --trace "$dir/trace.csv" >"$dir/summary.txt" 2>"$dir/errors.txt" || status=$?
  echo "$status" >"$dir/status"
  echo "long-run: $name ended with status $status"
}

source scripts/job-pool.sh
POOL_JOBS=$jobs
for p in "${parts[@]}"; do
  name=${p%%|*}
  if [ ${#chosen[@]} -gt 0 ]; then
    [[ " ${chosen[*]} " == *" $name "* ]] || continue
  elif [ -f "$out/$name/status" ]; then
    continue
  fi
  pool_run run_part "$p"
done
pool_wait
report
