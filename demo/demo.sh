#!/usr/bin/env bash
# The sound-bank demo: makes two waves with sox, builds a bank from them with
# vmtool and ZSBAdd, renames a block, lists the bank and exports a sound back
# to a wave. Everything happens in a temporary folder that is removed at the end.
# Usage: demo/demo.sh BIN_DIR
set -euo pipefail
bin="$(cd "${1:?usage: demo/demo.sh BIN_DIR}" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zsbdemo.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

step() { printf '\n== %s\n' "$*"; }
# Shows a command as it would be typed (our programs by their own name), then runs it.
run() {
  local shown=() word
  for word in "$@"; do
    word="${word#"$bin/"}"
    if [[ "$word" =~ [[:space:]] || -z "$word" ]]; then shown+=("\"$word\""); else shown+=("$word"); fi
  done
  printf '$ %s\n' "${shown[*]}"
  "$@" < /dev/null
}

step "Two waves made with sox: a 16-bit stereo chord and an 8-bit mono chirp"
run sox -n -r 22050 -b 16 -c 2 chord.wav synth 1.0 sine 440 sine 554 gain -6
run sox -n -r 11025 -b 8 -c 1 chirp.wav synth 0.5 sine 300-1800 gain -3
ls -l chord.wav chirp.wav | awk '{print "   ", $5, "bytes", $NF}'

step "A new, empty sound bank"
run "$bin/vmtool" bank create demo.zsb
echo "    $(stat -c %s demo.zsb) bytes"

step "ZSBAdd -c: the 16-bit wave, compressed to IMA ADPCM"
run "$bin/ZSBAdd" -c demo.zsb chord.wav "DEMO - CHORD"

step "ZSBAdd: the 8-bit wave, stored as PCM"
run "$bin/ZSBAdd" demo.zsb chirp.wav "Demo - Chirp"

step "ZSBAdd: block 1 gets a new name"
run "$bin/ZSBAdd" demo.zsb 1 "DEMO - BIRD 01"

step "The bank (number, identifier, offset, size, format, rate, channels, bits)"
run "$bin/vmtool" bank list demo.zsb
run "$bin/vmtool" sound id "DEMO - CHORD" "demo - bird 01"

step "Export: the compressed chord decoded back to 16-bit PCM, the chirp by its new name"
run "$bin/vmtool" bank export demo.zsb "demo - chord" chord-back.wav --decode
run "$bin/vmtool" bank export demo.zsb "Demo - Bird 01" chirp-back.wav
echo "    chord-back.wav: $(soxi -c chord-back.wav) channels, $(soxi -r chord-back.wav) Hz," \
     "$(soxi -b chord-back.wav)-bit, $(soxi -s chord-back.wav) samples per channel"
if cmp -s <(sox chirp.wav -t raw -) <(sox chirp-back.wav -t raw -); then
  echo "    chirp-back.wav holds exactly the samples of chirp.wav"
else
  echo "    chirp-back.wav differs from chirp.wav" >&2
  exit 1
fi

step "Done: bank of $(stat -c %s demo.zsb) bytes"
