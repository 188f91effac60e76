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

# once_ms COMMAND...: the wall time of one run of the command in milliseconds
# (two decimals); its output is discarded.
once_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v us="$(( (end - start) / 1000 ))" 'BEGIN { printf "%.2f", us / 1000 }'
}

# median NUMBERS...: the median of the numbers (two decimals).
median() {
  printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) m = v[(NR + 1) / 2]; else m = (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m }'
}

# peak_kb COMMAND...: the most memory the command's process held (its peak
# resident set, as /usr/bin/time gives it) in KB; its output is discarded.
peak_kb() {
  local out
  out=$(mktemp)
  /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1
  tail -n 1 "$out"
  rm -f "$out"
}

# bench_arguments SCRIPT DEFAULT_RUNS BIN_DIR [EARLIER_BIN_DIR] [RUNS]: sets
# bin, earlier (empty without one), runs and a work folder removed on exit,
# the arguments every alternating bench script takes.
bench_arguments() {
  local script=$1 default_runs=$2
  shift 2
  bin="$(cd "${1:?usage: $script BIN_DIR [EARLIER_BIN_DIR] [RUNS]}" && pwd)"
  earlier=""
  [ -n "${2:-}" ] && earlier="$(cd "$2" && pwd)"
  runs=${3:-$default_runs}
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}
