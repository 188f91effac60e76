#!/usr/bin/env bash
# Reading plus writing a level (vmtool level copy) against a plain copy of its
# file (cp), for generated levels of 1 000, 10 000 and 100 000 instances.
# Usage: bench/level.sh BIN_DIR     Prints the best of 5 runs of each, in ms.
set -euo pipefail
bin="$(cd "${1:?usage: level.sh BIN_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.bash"

printf "%-10s %12s %10s %16s %8s\n" instances "file bytes" "cp ms" "read+write ms" ratio
for n in 1000 10000 100000; do
  "$bin/bench_level" --make-level "$n" "$work/level$n.grf"
  size=$(stat -c %s "$work/level$n.grf")
  cp_ms=$(best_ms 5 cp "$work/level$n.grf" "$work/copy$n.grf")
  copy_ms=$(best_ms 5 "$bin/vmtool" level copy "$work/level$n.grf" "$work/out$n.grf")
  cmp -s "$work/level$n.grf" "$work/out$n.grf" || { echo "level $n: copy differs" >&2; exit 1; }
  ratio=$(awk -v a="$copy_ms" -v b="$cp_ms" 'BEGIN { printf "%.1f", a / b }')
  printf "%-10s %12s %10s %16s %8s\n" "$n" "$size" "$cp_ms" "$copy_ms" "$ratio"
done
