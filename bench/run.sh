#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs built as bench_*, then the
# scripts bench/*.sh that time the real commands against their peers.
# Usage: bench/run.sh BIN_DIR      (results also land in bench/results/)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "${1:-$here/../build/bin}" && pwd)"
mkdir -p "$here/results"
for program in "$bin"/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "== $name"
  "$program" --benchmark_out="$here/results/$name.json" --benchmark_out_format=json
done
for script in "$here"/*.sh; do
  [ "$(basename "$script")" = run.sh ] && continue
  echo "== $(basename "$script")"
  bash "$script" "$bin" | tee "$here/results/$(basename "$script" .sh).txt"
done
