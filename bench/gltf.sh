#!/usr/bin/env bash
# vmtool level gltf and vmtool model import (of the exported file) on
# generated levels of 10 000 instances over 1 000 meshes and ten times that;
# beside a plain level copy of the same file (target: the export at most 2
# times that), beside assimp reading the exported file alone (assimp info;
# target: the import at most 1.5 times that) and, with a second BIN_DIR,
# beside the export of that (earlier) build. The runs alternate and each
# figure is the median of its runs; the exports of both builds must be the
# same bytes. The last line gives how much longer the ten times larger level
# takes (target: at most 12).
# Usage: bench/gltf.sh BIN_DIR [EARLIER_BIN_DIR] [RUNS]     Prints ms.
set -euo pipefail
source "$(dirname "$0")/timing.bash"
bench_arguments gltf.sh 5 "$@"

printf "median of %d alternating runs; load %s\n" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %9s %9s %6s %11s %10s %10s %7s %9s\n" instances "copy ms" "gltf ms" "/copy" "earlier ms" \
  "import ms" "assimp ms" ratio "peak MB"
declare -A export import
for n in 10000 100000; do
  "$bin/bench_gltf" --make-level "$n" "$work/level$n.grf"
  copy_runs=() export_runs=() earlier_runs=() import_runs=() assimp_runs=()
  for ((run = 0; run < runs; ++run)); do
    copy_runs+=("$(once_ms "$bin/vmtool" level copy "$work/level$n.grf" "$work/copy$n.grf")")
    export_runs+=("$(once_ms "$bin/vmtool" level gltf "$work/level$n.grf" "$work/level$n.glb")")
    [ -n "$earlier" ] &&
      earlier_runs+=("$(once_ms "$earlier/vmtool" level gltf "$work/level$n.grf" "$work/before$n.glb")")
    import_runs+=("$(once_ms "$bin/vmtool" model import "$work/level$n.glb" "$work/back$n.grf")")
    assimp_runs+=("$(once_ms /usr/bin/assimp info "$work/level$n.glb")")
  done
  earlier_ms="-"
  if [ -n "$earlier" ]; then
    cmp -s "$work/level$n.glb" "$work/before$n.glb" || { echo "level $n: the exports differ" >&2; exit 1; }
    earlier_ms=$(median "${earlier_runs[@]}")
  fi
  copy_ms=$(median "${copy_runs[@]}")
  export[$n]=$(median "${export_runs[@]}")
  import[$n]=$(median "${import_runs[@]}")
  assimp_ms=$(median "${assimp_runs[@]}")
  peak=$(peak_kb "$bin/vmtool" level gltf "$work/level$n.grf" "$work/level$n.glb")
  awk -v n="$n" -v c="$copy_ms" -v e="${export[$n]}" -v b="$earlier_ms" -v i="${import[$n]}" -v a="$assimp_ms" \
    -v peak="$peak" 'BEGIN {
      printf "%-10s %9s %9s %6.2f %11s %10s %10s %7.2f %9.1f\n", n, c, e, e / c, b, i, a, i / a, peak / 1024 }'
done
awk -v e1="${export[10000]}" -v e2="${export[100000]}" -v i1="${import[10000]}" -v i2="${import[100000]}" \
  'BEGIN { printf "100 000 / 10 000: gltf %.1fx, import %.1fx\n", e2 / e1, i2 / i1 }'
