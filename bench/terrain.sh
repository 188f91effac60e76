#!/usr/bin/env bash
# Times vmtool terrain create and export, as whole processes (CPU = user +
# system), on 512 x 512 and 2048 x 2048 heightmaps, smooth and rough. A 512
# figure is the CPU of 16 runs in a row divided by 16 (one run is below the
# timer's 10 ms resolution).
# Usage: bench/terrain.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin/bench_terrain" --make-fixtures "$work"

# best of 5: CPU (user + system) seconds of REPEAT runs of the command, / REPEAT
cpu() {
  local repeat=$1; shift
  local best=999 u s c
  for _ in 1 2 3 4 5; do
    /usr/bin/time -o "$work/time.txt" -f "%U %S" bash -c 'for _ in $(seq '"$repeat"'); do "$@" || exit 1; done' _ "$@" \
      >/dev/null 2>&1
    read -r u s < "$work/time.txt"
    c=$(echo "scale=4; ($u + $s) / $repeat" | bc)
    best=$(echo "if ($c < $best) $c else $best" | bc)
  done
  echo "$best"
}
echo "start-up alone (vmtool --version): $(cpu 16 "$bin/vmtool" --version) s CPU per process"
for kind in smooth rough; do
  for side in 512 2048; do
    f="$work/$kind$side"
    repeat=$([ "$side" = 512 ] && echo 16 || echo 1)
    create=$(cpu "$repeat" "$bin/vmtool" terrain create "$f.wtd" "$f.bmp" --origin 0 0 --extent 1000 --scale 1)
    export=$(cpu "$repeat" "$bin/vmtool" terrain export "$f.wtd" "$f.out.bmp")
    echo "$kind $side x $side: create $create s CPU, export $export s CPU, together $(echo "$create + $export" | bc) s; WTD $(stat -c %s "$f.wtd") bytes"
  done
done
