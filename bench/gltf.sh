#!/usr/bin/env bash
# vmtool level gltf and vmtool model import (of the exported file) on
# generated levels of 10 000 instances over 1 000 meshes and ten times that;
# beside a plain level copy of the same file, and beside assimp reading the
# exported file alone (assimp info; target: the import at most 1.5 times
# that). The last line gives how much longer the ten times larger level
# takes (target: at most 12).
# Usage: bench/gltf.sh BIN_DIR     Prints the best of 3 runs of each, in ms.
set -euo pipefail
bin="$(cd "${1:?usage: gltf.sh BIN_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.bash"

printf "%-10s %10s %10s %10s %12s %7s\n" instances "copy ms" "gltf ms" "import ms" "assimp ms" ratio
declare -A export import
for n in 10000 100000; do
  "$bin/bench_gltf" --make-level "$n" "$work/level$n.grf"
  copy_ms=$(best_ms 3 "$bin/vmtool" level copy "$work/level$n.grf" "$work/copy$n.grf")
  export[$n]=$(best_ms 3 "$bin/vmtool" level gltf "$work/level$n.grf" "$work/level$n.glb")
  import[$n]=$(best_ms 3 "$bin/vmtool" model import "$work/level$n.glb" "$work/back$n.grf")
  assimp_ms=$(best_ms 3 /usr/bin/assimp info "$work/level$n.glb")
  ratio=$(awk -v a="${import[$n]}" -v b="$assimp_ms" 'BEGIN { printf "%.2f", a / b }')
  printf "%-10s %10s %10s %10s %12s %7s\n" "$n" "$copy_ms" "${export[$n]}" "${import[$n]}" "$assimp_ms" "$ratio"
done
awk -v e1="${export[10000]}" -v e2="${export[100000]}" -v i1="${import[10000]}" -v i2="${import[100000]}" \
  'BEGIN { printf "100 000 / 10 000: gltf %.1fx, import %.1fx\n", e2 / e1, i2 / i1 }'
