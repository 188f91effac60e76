#!/usr/bin/env bash
# Text scene import (vmtool scene import) of generated scenes of 10 000 and
# 100 000 objects, each object a mesh with geometry, a placement and a value
# group (every 10th a built-in shape, every 100th with a joint), against
# vmtool level copy of the GRF the import produces.
# Usage: bench/scene.sh BIN_DIR     Prints the best of 3 runs of each, in ms.
set -euo pipefail
bin="$(cd "${1:?usage: scene.sh BIN_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/timing.bash"

make_scene() {  # make_scene N FILE
  awk -v n="$1" 'BEGIN {
    print "[file info]\nfileversion = \"0.21\"\n[materials]"
    for (m = 0; m < 8; ++m) printf "m = \"Mat%d\", \"tex%d.bmp\", \"\", \"\"\n", m, m
    print "[joints]"
    for (i = 0; i < n; i += 100) printf "j = \"$JObj%d0\", (%d, 1, 0), 0, 1, 0.5, 0.5\n", i, i
    print "[geometry]"
    for (i = 0; i < n; ++i) {
      printf "m = \"Obj%d\", (0, 0, 0), (1, 0, 0)\n", i
      printf "v = 0, 0, 0, 0\nv = 1, 0, 0, 0\nv = 1, 1, 0\nv = 0, 1, %d.5\n", i % 7
      printf "t = 0, 0\nt = 1, 0\nt = 1, 1\nn = 0, 0, 1\n"
      printf "f = 1, 2, 3, 1, 2, 3, 1, 1, 1, \"Mat%d\"\n", i % 8
      printf "f = 1, 3, 4, 1, 3, 2, 1, 1, 1, %d\n", i % 8 + 1
    }
    print "[objects]"
    for (i = 0; i < n; ++i) {
      if (i % 10 == 0) printf "o = \"Shape%d\", %s, (%d, 0, 3), (0, 0, 0), (1, 2, 3)\n", i, (i % 20 ? "sphere" : "box"), i
      printf "o = \"Obj%d-00\", \"Obj%d\", (%d, 2.5, -3), (0, 90, 45), 1.25\n", i, i, i
    }
    print "[values]"
    for (i = 0; i < n; ++i)
      printf "group Obj%d = {\n    string Class = \"CInstance\"\n    int Mass = %d\n    float Height = 1.5\n}\n", i, i
  }' > "$2"
}

printf "%-9s %12s %11s %12s %15s\n" objects "scene bytes" "import ms" "copy ms" "import/copy"
declare -A import_ms
for n in 10000 100000; do
  make_scene "$n" "$work/scene$n.txt"
  size=$(stat -c %s "$work/scene$n.txt")
  import_ms[$n]=$(best_ms 3 "$bin/vmtool" scene import "$work/scene$n.txt" "$work/scene$n.grf")
  copy_ms=$(best_ms 3 "$bin/vmtool" level copy "$work/scene$n.grf" "$work/copy$n.grf")
  cmp -s "$work/scene$n.grf" "$work/copy$n.grf" || { echo "scene $n: copy differs" >&2; exit 1; }
  ratio=$(awk -v a="${import_ms[$n]}" -v b="$copy_ms" 'BEGIN { printf "%.2f", a / b }')
  printf "%-9s %12s %11s %12s %15s\n" "$n" "$size" "${import_ms[$n]}" "$copy_ms" "$ratio"
done
growth=$(awk -v a="${import_ms[100000]}" -v b="${import_ms[10000]}" 'BEGIN { printf "%.2f", a / b }')
echo "ten times the objects: $growth times the import time (at most 12 allowed)"
