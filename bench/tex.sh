#!/usr/bin/env bash
# Times the texture commands on a full primary texture space:
#   vmtool tex expand on a 6 MB page file, beside msexpand on an SZDD file of
#   the same content (both from the page cache, output to files);
#   vmtool tex rebuild of the full primary space (CPU time);
#   vmtool tex compress of the page file (CPU time, size of the SPZ).
# Usage: bench/tex.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin/bench_textures" --make-fixtures "$work"
cp "$work/full.swp" "$work/szdd.swp"
mscompress "$work/szdd.swp"            # writes szdd.swp_
szdd="$work/szdd.swp_"
echo "page file: $(stat -c %s "$work/full.swp") bytes; SPZ $(stat -c %s "$work/full.spz") bytes; SZDD $(stat -c %s "$szdd") bytes"

# best of N runs: wall seconds and CPU (user + system) seconds
best() {
  local runs=$1; shift
  local bestw=999 bestc=999 w u s c
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$@" >/dev/null 2>&1
    read -r w u s < "$work/time.txt"
    c=$(echo "$u + $s" | bc)
    bestw=$(echo "if ($w < $bestw) $w else $bestw" | bc)
    bestc=$(echo "if ($c < $bestc) $c else $bestc" | bc)
  done
  printf '%s s wall, %s s CPU (best of %s)' "$bestw" "$bestc" "$runs"
}
expand_spz() { "$bin/vmtool" tex expand "$work/full.spz" "$work/out.swp"; }
expand_szdd() { msexpand < "$szdd" > "$work/out2.swp"; }
rebuild() { "$bin/vmtool" tex rebuild "$work/full.pid" "$work/full.swp" "$work/new.pid" "$work/new.swp"; }
compress() { "$bin/vmtool" tex compress "$work/full.swp" "$work/ours.spz"; }
export -f expand_spz expand_szdd rebuild compress
export bin work szdd
echo "vmtool tex expand (6 MB):   $(best 5 bash -c expand_spz)"
echo "msexpand (same 6 MB, SZDD): $(best 1 bash -c expand_szdd)"
cmp "$work/out.swp" "$work/full.swp" && cmp "$work/out2.swp" "$work/full.swp" && echo "both outputs equal the page file"
echo "vmtool tex rebuild (full primary space, $(grep -c . <("$bin/vmtool" tex list "$work/full.pid")) lines listed): $(best 5 bash -c rebuild)"
echo "vmtool tex compress (6 MB): $(best 3 bash -c compress); SPZ $(stat -c %s "$work/ours.spz") bytes"
"$bin/vmtool" tex expand "$work/ours.spz" "$work/back.swp" 2>/dev/null && cmp "$work/back.swp" "$work/full.swp" &&
  echo "its expansion equals the page file"
