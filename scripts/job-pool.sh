# A pool of background jobs for the scripts that run long parts side by
# side: `pool_run CMD ...` starts CMD once fewer than POOL_JOBS of the pool's
# jobs run, `pool_wait` waits for every one. Sourced, not run.
pool_running=0
pool_run() {
  if [ "$pool_running" -ge "${POOL_JOBS:-2}" ]; then
    wait -n || true
    pool_running=$((pool_running - 1))
  fi
  "$@" &
  pool_running=$((pool_running + 1))
}
pool_wait() {
  wait
  pool_running=0
}
