#!/usr/bin/env bash
# Sound-bank timings against their peers, side by side in one run:
#  1. ZSBAdd -c on a 10-minute 16-bit stereo 44.1 kHz wave, against
#     ffmpeg -c:a adpcm_ima_wav on the same wave (target: at most half its time);
#  2. adding one sound to a 200 MB bank (which moves the whole bank 56 bytes
#     up), against cp of that bank (target: at most 1.5 times), with the
#     largest resident memory for a 50 MB and a 200 MB bank (target: the same).
# Each figure is the best of a few runs with warm caches, written-back files.
# Usage: bench/sound.sh BIN_DIR
set -euo pipefail
bin="$(cd "${1:?usage: bench/sound.sh BIN_DIR}" && pwd)"
runs="${RUNS:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zsbbench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# measure CMD...: runs it with no input and no output, prints "SECONDS MAXRSS_KB".
measure() {
  /usr/bin/python3 - "$@" <<'EOF'
import os, sys, time
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.execvp(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
elapsed = time.perf_counter() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("command failed: " + " ".join(sys.argv[1:]))
print(f"{elapsed:.3f} {usage.ru_maxrss}")
EOF
}

# best PREPARE CMD...: runs PREPARE (untimed) then measures CMD, $runs times;
# prints the best time and the largest memory seen.
best() {
  local prepare="$1"
  shift
  local bestTime="" maxRss=0 t rss
  for _ in $(seq "$runs"); do
    eval "$prepare"
    read -r t rss < <(measure "$@")
    if [ -z "$bestTime" ] || awk -v a="$t" -v b="$bestTime" 'BEGIN{exit !(a<b)}'; then bestTime="$t"; fi
    [ "$rss" -gt "$maxRss" ] && maxRss="$rss"
  done
  echo "$bestTime $maxRss"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }

emptyBank() { printf '\x50\x01\x00\x00%020d' 0 | tr 0 '\0' > "$1"; }

# A bank of about SIZE_MB megabytes: blocks of 2 MB of 16-bit PCM, laid out as
# the tool lays them out.
makeBank() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import struct, sys, os
path, megabytes = sys.argv[1], int(sys.argv[2])
block = 2 * 1024 * 1024
count = megabytes // 2
data = os.urandom(block)
tag = bytes([0x52, 0x42, 0x4F, 0, 0x6E, 0, 0, 0])
def header(size):
    return tag + struct.pack('<5I4B4s', 36, 0, size, size, 44100, 16, 2, 0, 0, b'\0' * 4)
with open(path, 'wb') as f:
    f.write(struct.pack('<6I', 336, count, 0, 0, 56 * count, count))
    offset = 24 + 56 * count
    for i in range(count):
        f.write(struct.pack('<3I', 0x10000 + i, offset, 36 + block) + b'\0' * 8 + header(block))
        offset += 36 + block
    for i in range(count):
        f.write(header(block))
        f.write(data)
EOF
}

echo "Making a 10-minute 16-bit stereo 44.1 kHz wave ..."
sox -n -r 44100 -b 16 -c 2 long.wav synth 600 sine 220-880 sine 330 gain -6
echo "  $(stat -c %s long.wav) bytes"
sox -n -r 22050 -b 16 -c 1 short.wav synth 1 sine 440

echo
echo "1. Compressing the wave to IMA ADPCM (best of $runs)"
read -r zsbTime zsbRss < <(best 'emptyBank c.zsb; sync' "$bin/ZSBAdd" -c c.zsb long.wav "LONG SOUND")
read -r ffTime ffRss < <(best 'rm -f ff.wav; sync' ffmpeg -nostdin -loglevel error -y -i long.wav -c:a adpcm_ima_wav ff.wav)
printf '   %-44s %8.3f s  %8d KB max RSS\n' "ZSBAdd -c" "$zsbTime" "$zsbRss"
printf '   %-44s %8.3f s  %8d KB max RSS\n' "ffmpeg -c:a adpcm_ima_wav" "$ffTime" "$ffRss"
echo "   ZSBAdd / ffmpeg: $(ratio "$zsbTime" "$ffTime") (target: at most 0.50)"

echo
echo "2. Adding one sound to a large bank (best of $runs)"
for size in 50 200; do
  makeBank "bank$size.zsb" "$size"
done
echo "   banks of $(stat -c %s bank50.zsb) and $(stat -c %s bank200.zsb) bytes"
read -r add200Time add200Rss < <(best 'cp bank200.zsb work.zsb; sync' "$bin/ZSBAdd" work.zsb short.wav "NEW SOUND")
read -r add50Time add50Rss < <(best 'cp bank50.zsb work.zsb; sync' "$bin/ZSBAdd" work.zsb short.wav "NEW SOUND")
read -r cpTime cpRss < <(best 'rm -f copy.zsb; sync' cp bank200.zsb copy.zsb)
printf '   %-44s %8.3f s  %8d KB max RSS\n' "ZSBAdd (new sound) on the 200 MB bank" "$add200Time" "$add200Rss"
printf '   %-44s %8.3f s  %8d KB max RSS\n' "ZSBAdd (new sound) on the 50 MB bank" "$add50Time" "$add50Rss"
printf '   %-44s %8.3f s  %8d KB max RSS\n' "cp of the 200 MB bank" "$cpTime" "$cpRss"
echo "   ZSBAdd / cp: $(ratio "$add200Time" "$cpTime") (target: at most 1.50)"
echo "   memory, 200 MB bank / 50 MB bank: $(ratio "$add200Rss" "$add50Rss") (target: about 1.00)"
