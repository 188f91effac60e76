#!/usr/bin/env bash
# Reading plus writing a level (vmtool level copy) against a plain copy of its
# file (cp), for generated levels of 1 000, 10 000 and 100 000 instances; with
# a second BIN_DIR, also against the vmtool of that (earlier) build. The runs
# alternate (cp, copy, earlier copy, cp, ...) and each figure is the median of
# its runs. "start" is a vmtool run that reads nothing (loading the program
# and its libraries), timed in the same alternation; "net" is the copy's
# ratio to cp without it. Peak memory is the process's peak resident set
# (the earlier build's after the slash); "start MB" is that of the run that
# reads nothing.
# Usage: bench/level.sh BIN_DIR [EARLIER_BIN_DIR] [RUNS]     Prints ms and MB.
set -euo pipefail
source "$(dirname "$0")/timing.bash"
bench_arguments level.sh 9 "$@"

start_kb=$(peak_kb "$bin/vmtool" level info "$work/none.grf")
printf "median of %d alternating runs; load %s\n" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %8s %7s %8s %6s %8s %5s %11s %6s %13s %7s %9s\n" instances "file MB" "cp ms" "copy ms" ratio \
  "start ms" net "earlier ms" ratio "peak MB" "/ file" "start MB"
for n in 1000 10000 100000; do
  "$bin/bench_level" --make-level "$n" "$work/level$n.grf"
  size=$(stat -c %s "$work/level$n.grf")
  cp_runs=() copy_runs=() earlier_runs=() start_runs=()
  for ((run = 0; run < runs; ++run)); do
    cp_runs+=("$(once_ms cp "$work/level$n.grf" "$work/copy$n.grf")")
    start_runs+=("$(once_ms "$bin/vmtool" level info "$work/none.grf")")
    copy_runs+=("$(once_ms "$bin/vmtool" level copy "$work/level$n.grf" "$work/out$n.grf")")
    [ -n "$earlier" ] &&
      earlier_runs+=("$(once_ms "$earlier/vmtool" level copy "$work/level$n.grf" "$work/before$n.grf")")
  done
  cmp -s "$work/level$n.grf" "$work/out$n.grf" || { echo "level $n: copy differs" >&2; exit 1; }
  cp_ms=$(median "${cp_runs[@]}")
  start_ms=$(median "${start_runs[@]}")
  copy_ms=$(median "${copy_runs[@]}")
  earlier_ms="-" earlier_ratio="-"
  if [ -n "$earlier" ]; then
    cmp -s "$work/level$n.grf" "$work/before$n.grf" || { echo "level $n: earlier copy differs" >&2; exit 1; }
    earlier_ms=$(median "${earlier_runs[@]}")
    earlier_ratio=$(awk -v a="$earlier_ms" -v b="$cp_ms" 'BEGIN { printf "%.1f", a / b }')
  fi
  peak=$(peak_kb "$bin/vmtool" level copy "$work/level$n.grf" "$work/out$n.grf")
  earlier_peak="-"
  [ -n "$earlier" ] &&
    earlier_peak=$(awk -v k="$(peak_kb "$earlier/vmtool" level copy "$work/level$n.grf" "$work/before$n.grf")" \
      'BEGIN { printf "%.1f", k / 1024 }')
  awk -v n="$n" -v size="$size" -v cp="$cp_ms" -v copy="$copy_ms" -v st="$start_ms" -v e="$earlier_ms" \
    -v er="$earlier_ratio" -v peak="$peak" -v ep="$earlier_peak" -v start="$start_kb" 'BEGIN {
      printf "%-10s %8.2f %7s %8s %6.1f %8s %5.1f %11s %6s %13s %7.2f %9.1f\n", n, size / 1048576, cp, copy,
        copy / cp, st, (copy - st) / cp, e, er, sprintf("%.1f / %s", peak / 1024, ep), peak * 1024 / size,
        start / 1024 }'
done
