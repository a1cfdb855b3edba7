#!/usr/bin/env bash
# The fuzz targets as a regression: builds them (preset "fuzz", clang with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer), then runs each
# over its seed corpus in tests/fuzz/corpus/<target>/ and on for a fixed
# number of executions from a fixed seed. Exits non-zero when any target
# crashes, leaks, trips a sanitizer, runs out of memory or hangs; the input
# that did is left in build/fuzz/artifacts/.
#
#   scripts/test-fuzz.sh                 every target
#   scripts/test-fuzz.sh settings ...    the targets named
#   KELVARO_FUZZ_RUNS=N                  executions per target (default below)
#
# The seed corpus is only read: what a run finds goes to build/fuzz/corpus/.
# Longer runs by hand are described in docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${KELVARO_FUZZ_RUNS:-3000}

cmake --preset fuzz
cmake --build --preset fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$artifacts"
failed=()
for name in "${targets[@]}"; do
  work=build/fuzz/corpus/$name
  rm -rf "$work"
  mkdir -p "$work"
  log=build/fuzz/$name.log
  start=$(date +%s)
  if build/fuzz/bin/"${name}"_fuzz -runs="$runs" -seed=1 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
      "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    # libFuzzer's last status line: executions, coverage (cov, ft), corpus.
    stats=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' || true)
    echo "$name: passed in $(( $(date +%s) - start )) s, $runs runs ($stats)"
  else
    echo "$name: FAILED (log follows; the input is in $artifacts)"
    grep -v '^\[' "$log" | tail -40
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets failed: ${failed[*]}"
  exit 1
fi
