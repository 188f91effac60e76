# Shared by the bench scripts (sourced, not run by bench/run.sh).
# best_ms RUNS COMMAND...: the best wall time of RUNS runs of the command, in
# milliseconds with two decimals; the command's output is discarded.
best_ms() {
  local runs=$1 best=""
  shift
  for ((run = 0; run < runs; ++run)); do
    local start end us
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    us=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}
