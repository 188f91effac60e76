#!/usr/bin/env bash
# vmtool level gltf and vmtool model import (of the exported file) on
# generated levels of 10 000 instances over 1 000 meshes and ten times that;
# beside a plain level copy of the same file. The last line gives how much
# longer the ten times larger level takes (target: at most 12).
# Usage: bench/gltf.sh BIN_DIR     Prints the best of 3 runs of each, in ms.
set -euo pipefail
bin="$(cd "${1:?usage: gltf.sh BIN_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.bash"

printf "%-10s %10s %10s %10s\n" instances "copy ms" "gltf ms" "import ms"
declare -A export import
for n in 10000 100000; do
  "$bin/bench_gltf" --make-level "$n" "$work/level$n.grf"
  copy_ms=$(best_ms 3 "$bin/vmtool" level copy "$work/level$n.grf" "$work/copy$n.grf")
  export[$n]=$(best_ms 3 "$bin/vmtool" level gltf "$work/level$n.grf" "$work/level$n.glb")
  import[$n]=$(best_ms 3 "$bin/vmtool" model import "$work/level$n.glb" "$work/back$n.grf")
  printf "%-10s %10s %10s %10s\n" "$n" "$copy_ms" "${export[$n]}" "${import[$n]}"
done
awk -v e1="${export[10000]}" -v e2="${export[100000]}" -v i1="${import[10000]}" -v i2="${import[100000]}" \
  'BEGIN { printf "100 000 / 10 000: gltf %.1fx, import %.1fx\n", e2 / e1, i2 / i1 }'
