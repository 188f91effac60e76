#!/usr/bin/env bash
# LZ ("SZDD") expansion of a 30 MB file: our expander (bench_lz --expand) beside
# msexpand on the same compressed file. Ours: best of three runs; msexpand:
# one run (it takes over a minute on this file).
# Usage: bench/lz.sh BIN_DIR
set -euo pipefail
bin="$(cd "${1:?usage: lz.sh BIN_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/content.bin" <<'PY'
import random, sys
random.seed(42)
words = [b"grf ", b"scn ", b"texture ", b"instance-00 ", b"\n", b"Class ", b"mesh ",
         b"CTerrainObj ", b"$Jdoor ", b"0.5 ", b"Diffuse ", b"x"]
size = 30 * 1024 * 1024
parts, n = [], 0
while n < size:
    w = bytes([random.randrange(256)]) if random.randrange(8) == 0 else random.choice(words)
    parts.append(w)
    n += len(w)
open(sys.argv[1], "wb").write(b"".join(parts)[:size])
PY
mscompress "$work/content.bin" >/dev/null
in="$work/content.bin_"
size=$(stat -c %s "$work/content.bin")
echo "input: $size bytes expanded, $(stat -c %s "$in") bytes compressed"

best() {  # best wall time in seconds of $1 runs of the rest
  local runs=$1 b=""
  shift
  for _ in $(seq "$runs"); do
    local s e t
    s=$(date +%s.%N)
    "$@"
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
ours() { "$bin/bench_lz" --expand "$in" "$work/ours.out"; }
theirs() { msexpand < "$in" > "$work/msexpand.out"; }

t_ours=$(best 3 ours)
t_theirs=$(best 1 theirs)
cmp "$work/content.bin" "$work/ours.out"
cmp "$work/content.bin" "$work/msexpand.out"
printf "%-10s %8.3f s %8.1f MB/s\n" "vm (ours)" "$t_ours" "$(echo "$size / 1048576 / $t_ours" | bc -l)"
printf "%-10s %8.3f s %8.1f MB/s\n" "msexpand" "$t_theirs" "$(echo "$size / 1048576 / $t_theirs" | bc -l)"
