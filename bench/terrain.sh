#!/usr/bin/env bash
# Times vmtool terrain create and export, as whole processes (CPU = user +
# system), on 512 x 512 and 2048 x 2048 heightmaps, smooth and rough.
# Usage: bench/terrain.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin/bench_terrain" --make-fixtures "$work"

# best of N runs: CPU (user + system) seconds
cpu() {
  local runs=$1; shift
  local best=999 u s c
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time.txt" -f "%U %S" "$@" >/dev/null 2>&1
    read -r u s < "$work/time.txt"
    c=$(echo "$u + $s" | bc)
    best=$(echo "if ($c < $best) $c else $best" | bc)
  done
  echo "$best"
}
for kind in smooth rough; do
  for side in 512 2048; do
    f="$work/$kind$side"
    create=$(cpu 5 "$bin/vmtool" terrain create "$f.wtd" "$f.bmp" --origin 0 0 --extent 1000 --scale 1)
    export=$(cpu 5 "$bin/vmtool" terrain export "$f.wtd" "$f.out.bmp")
    echo "$kind $side x $side: create $create s CPU, export $export s CPU, together $(echo "$create + $export" | bc) s; WTD $(stat -c %s "$f.wtd") bytes (best of 5)"
  done
done
