#!/usr/bin/env bash
# vmtool level extract (every tenth instance by name), level strip, level
# merge (the level with itself: every name replaced) and level values (the
# level's own exported values) on generated levels of 10 000 and 100 000
# objects with references, joints and magnets; each against a plain level
# copy of the same file. The last line gives how much longer the ten times
# larger level takes (target: at most 12).
# Usage: bench/objects.sh BIN_DIR     Prints the best of 3 runs of each, in ms.
set -euo pipefail
bin="$(cd "${1:?usage: objects.sh BIN_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.bash"

printf "%-10s %10s %12s %10s %10s %10s\n" objects "copy ms" "extract ms" "strip ms" "merge ms" "values ms"
declare -A extract strip merge values
for n in 10000 100000; do
  "$bin/bench_objects" --make-level "$n" "$work/level$n.grf"
  mapfile -t names < <("$bin/bench_objects" --names "$n")
  copy_ms=$(best_ms 3 "$bin/vmtool" level copy "$work/level$n.grf" "$work/copy$n.grf")
  extract[$n]=$(best_ms 3 "$bin/vmtool" level extract "$work/level$n.grf" "$work/extract$n.grf" "${names[@]}")
  strip[$n]=$(best_ms 3 "$bin/vmtool" level strip "$work/level$n.grf" "$work/strip$n.grf")
  merge[$n]=$(best_ms 3 "$bin/vmtool" level merge "$work/level$n.grf" "$work/level$n.grf" "$work/merge$n.grf")
  "$bin/vmtool" level export "$work/level$n.grf" "$work/level$n" >/dev/null
  values[$n]=$(best_ms 3 "$bin/vmtool" level values "$work/level$n.grf" "$work/level$n.values.txt" "$work/values$n.grf")
  printf "%-10s %10s %12s %10s %10s %10s\n" "$n" "$copy_ms" "${extract[$n]}" "${strip[$n]}" "${merge[$n]}" \
    "${values[$n]}"
done
awk -v e1="${extract[10000]}" -v e2="${extract[100000]}" -v s1="${strip[10000]}" -v s2="${strip[100000]}" \
  -v m1="${merge[10000]}" -v m2="${merge[100000]}" -v v1="${values[10000]}" -v v2="${values[100000]}" \
  'BEGIN { printf "100 000 / 10 000: extract %.1fx, strip %.1fx, merge %.1fx, values %.1fx\n", e2 / e1, s2 / s1, m2 / m1, v2 / v1 }'
