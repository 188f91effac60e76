#!/usr/bin/env bash
# vmtool level verify of generated levels of 1 000, 10 000 and 100 000
# instances (bench_level's), whole processes; with a second BIN_DIR, beside
# the verify of that (earlier) build. The runs alternate and each figure is
# the median of its runs; the last column is how much longer the ten times
# larger level takes (target: at most 12).
# Usage: bench/verify.sh BIN_DIR [EARLIER_BIN_DIR] [RUNS]     Prints ms.
set -euo pipefail
source "$(dirname "$0")/timing.bash"
bench_arguments verify.sh 5 "$@"

printf "median of %d alternating runs; load %s\n" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %11s %11s %8s %11s %8s\n" instances "verify ms" "earlier ms" "x10" "earlier x10" "peak MB"
last="" last_earlier=""
for n in 1000 10000 100000; do
  "$bin/bench_level" --make-level "$n" "$work/level$n.grf"
  now_runs=() earlier_runs=()
  for ((run = 0; run < runs; ++run)); do
    now_runs+=("$(once_ms "$bin/vmtool" level verify "$work/level$n.grf")")
    [ -n "$earlier" ] && earlier_runs+=("$(once_ms "$earlier/vmtool" level verify "$work/level$n.grf")")
  done
  now_ms=$(median "${now_runs[@]}")
  earlier_ms="-"
  [ -n "$earlier" ] && earlier_ms=$(median "${earlier_runs[@]}")
  peak=$(peak_kb "$bin/vmtool" level verify "$work/level$n.grf")
  awk -v n="$n" -v a="$now_ms" -v b="$earlier_ms" -v la="$last" -v lb="$last_earlier" -v peak="$peak" 'BEGIN {
      x = la == "" ? "-" : sprintf("%.1f", a / la)
      y = (lb == "" || b == "-") ? "-" : sprintf("%.1f", b / lb)
      printf "%-10s %11s %11s %8s %11s %8.1f\n", n, a, b, x, y, peak / 1024 }'
  last=$now_ms last_earlier=$earlier_ms
done
