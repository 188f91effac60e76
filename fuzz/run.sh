#!/usr/bin/env bash
# fuzz/run.sh BIN TARGET SECONDS
# Replays TARGET's corpus (fuzz/corpus/TARGET), then fuzzes it for SECONDS
# seconds on one core; TARGET "all" does so for every target in turn. A
# target is a whole-program one (fuzz/NAME_fuzz.cpp, named NAME) or an
# in-memory one (fuzz/memory/NAME.cpp, named NAME_memory, with the seeds of
# fuzz/corpus/NAME); each run reports its inputs per second. New
# inputs go to OUT/found/TARGET, findings (crash-*, leak-*, timeout-*, oom-*)
# and the logs to OUT/findings/TARGET, OUT being $VM_FUZZ_OUT or build-san (a
# long run beside the test suite's short ones takes a folder of its own); any
# finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$1 target=$2 seconds=$3
out=${VM_FUZZ_OUT:-build-san}
# Every target stops on the first finding: a leak, a sanitizer report, more
# than 2 GB of memory or 30 s on one input (a wall-clock limit: on a
# loaded machine an input that takes a tenth of a second of CPU has been seen
# to take over 10 s).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
flags=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30 -close_fd_mask=3 -max_len=65536)
# Targets whose corpus "all" replays without fuzzing further (none today);
# naming such a target fuzzes it as any other.
replay_only=()

run_one() {
  local name=$1 exe="$bin/$1_fuzz" corpus="fuzz/corpus/${1%_memory}"
  local found="$out/found/$name" findings="$out/findings/$name"
  [ -x "$exe" ] || { echo "fuzz: no target $exe" >&2; return 1; }
  mkdir -p "$found" "$findings"
  echo "== $name: corpus replay ($(ls "$corpus" | wc -l) inputs)"
  "$exe" "${flags[@]}" -runs=0 -artifact_prefix="$findings/" "$corpus" > "$findings/replay.log" 2>&1 ||
    { tail -40 "$findings/replay.log"; echo "fuzz: $name: corpus replay failed" >&2; return 1; }
  if [ "${2:-}" = replay-only ]; then
    echo "== $name: corpus only (see replay_only in fuzz/run.sh)"
    return 0
  fi
  echo "== $name: fuzzing for $seconds s"
  "$exe" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$found" "$corpus" > "$findings/fuzz.log" 2>&1 ||
    { tail -60 "$findings/fuzz.log"; echo "fuzz: $name: finding, see $findings" >&2; return 1; }
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "$findings/fuzz.log" | tail -3
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/fuzz.log" | tail -1)
  [ -n "$runs" ] && echo "   $name: $((runs / seconds)) inputs a second"
  return 0
}

if [ "$target" = all ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    mode=fuzz
    for skip in "${replay_only[@]}"; do [ "$name" = "$skip" ] && mode=replay-only; done
    run_one "$name" "$mode"
  done
  for source in fuzz/memory/*.cpp; do
    [ -e "$source" ] || continue
    run_one "$(basename "$source" .cpp)_memory"
  done
else
  run_one "$target"
fi
