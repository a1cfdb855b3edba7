#!/usr/bin/env bash
# A long fuzzing campaign (outside CI): each target from its seed corpus for
# up to ten million executions or KELVARO_FUZZ_SECONDS seconds (default
# 1800), whichever comes first, KELVARO_FUZZ_JOBS targets at a time (default
# 2), then a table of what each reached: executions, time, coverage, and how
# long its coverage had been flat at the end (the time of every line of
# libFuzzer's output is noted, so the last growth can be told).
#
#   scripts/fuzz-campaign.sh                 every target
#   scripts/fuzz-campaign.sh settings ...    the targets named
#
# What a run finds goes to build/fuzz/campaign/<target>/ (its corpus),
# build/fuzz/campaign/<target>.log and, for a fault, build/fuzz/artifacts/.
# Each run starts afresh from the seed corpus; KELVARO_FUZZ_RESUME=1 carries
# on from the corpus an earlier run left (its log kept as <target>.log.1),
# and the table's figures are then those of the new run alone.
#
# The targets write the program's files into a scratch folder under TMPDIR;
# where the machine has a memory filesystem (/dev/shm) and TMPDIR is not set,
# the scratch goes there: the writers' syncs then cost nothing, and what is
# fuzzed is the reading of what was written, not the disk (the history
# target runs about 2.6 times as fast).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KELVARO_FUZZ_SECONDS:-1800}
jobs=${KELVARO_FUZZ_JOBS:-2}
resume=${KELVARO_FUZZ_RESUME:-0}
runs=10000000
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

out=build/fuzz/campaign
artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$out" "$artifacts"

campaign() {  # target
  local name=$1 work=$out/$1
  if [ "$resume" = 1 ] && [ -d "$work" ]; then
    [ -f "$out/$name.log" ] && mv "$out/$name.log" "$out/$name.log.1"
  else
    rm -rf "$work"
  fi
  mkdir -p "$work"
  local status=0
  build/fuzz/bin/"${name}"_fuzz -runs=$runs -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
    "$work" "tests/fuzz/corpus/$name" 2>&1 |
    while IFS= read -r line; do printf '%(%s)T %s\n' -1 "$line"; done >"$out/$name.log" || status=$?
  echo "$status" >"$out/$name.status"
}

source scripts/job-pool.sh
POOL_JOBS=$jobs
for name in "${targets[@]}"; do pool_run campaign "$name"; done
pool_wait

# The table: from each log, the last status line, the line at which the
# coverage last grew, and libFuzzer's final statistics.
echo "| Target | Executions | Time | exec/s | cov | ft | Corpus | cov last grew at | flat for | Result |"
echo "|---|---|---|---|---|---|---|---|---|---|"
failed=0
for name in "${targets[@]}"; do
  log=$out/$name.log
  awk -v name="$name" -v status="$(cat "$out/$name.status")" '
    function field(label,   i) { for (i = 1; i < NF; i++) if ($i == label) return $(i + 1); return "" }
    NR == 1 { start = $1 }
    $2 ~ /^#[0-9]+$/ {
      execs = substr($2, 2); cov = field("cov:"); ft = field("ft:"); corp = field("corp:")
      if (cov + 0 > best) { best = cov + 0; grew_at = execs; grew_time = $1 }
    }
    $2 == "stat::number_of_executed_units:" { total = $3 }
    $2 == "stat::average_exec_per_sec:" { rate = $3 }
    { end = $1 }
    END {
      if (total == "") total = execs
      verdict = status == 0 ? "no fault" : "FAULT (status " status ")"
      printf "| `%s` | %d | %d s | %d | %s | %s | %s | %d (%d s) | %.0f min | %s |\n",
        name, total, end - start, rate, cov, ft, corp, grew_at, grew_time - start, (end - grew_time) / 60, verdict
    }' "$log"
  [ "$(cat "$out/$name.status")" = 0 ] || failed=1
done
exit $failed
