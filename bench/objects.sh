#!/usr/bin/env bash
# vmtool level extract (every tenth instance by name) and level strip on
# generated levels of 10 000 and 100 000 objects with references, joints and
# magnets; each against a plain level copy of the same file. The last line
# gives how much longer the ten times larger level takes (target: at most 12).
# Usage: bench/objects.sh BIN_DIR     Prints the best of 3 runs of each, in ms.
set -euo pipefail
bin="$(cd "${1:?usage: objects.sh BIN_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.bash"

printf "%-10s %10s %12s %10s\n" objects "copy ms" "extract ms" "strip ms"
declare -A extract strip
for n in 10000 100000; do
  "$bin/bench_objects" --make-level "$n" "$work/level$n.grf"
  mapfile -t names < <("$bin/bench_objects" --names "$n")
  copy_ms=$(best_ms 3 "$bin/vmtool" level copy "$work/level$n.grf" "$work/copy$n.grf")
  extract[$n]=$(best_ms 3 "$bin/vmtool" level extract "$work/level$n.grf" "$work/extract$n.grf" "${names[@]}")
  strip[$n]=$(best_ms 3 "$bin/vmtool" level strip "$work/level$n.grf" "$work/strip$n.grf")
  printf "%-10s %10s %12s %10s\n" "$n" "$copy_ms" "${extract[$n]}" "${strip[$n]}"
done
awk -v e1="${extract[10000]}" -v e2="${extract[100000]}" -v s1="${strip[10000]}" -v s2="${strip[100000]}" \
  'BEGIN { printf "100 000 / 10 000: extract %.1fx, strip %.1fx\n", e2 / e1, s2 / s1 }'
