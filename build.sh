#!/usr/bin/env bash
# Sets everything up on a Debian machine (missing packages, configure, build),
# then runs one job:
#   ./build.sh demo    the sound-bank demo on inputs it makes itself
#   ./build.sh test    the whole test suite
#   ./build.sh bench   the benchmarks (slow; writes bench/results/)
#   ./build.sh fuzz [TARGET SECONDS]
#                      builds the fuzz targets (clang, ASan, UBSan) in
#                      build-fuzz/; with a target (bank, wave, bmp, ...),
#                      fuzzes it for that many seconds from its corpus
#   ./build.sh         set-up and build only
# Safe to run again: it installs only what is missing and builds incrementally.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          sox libsox-fmt-all ffmpeg mscompress python3 python3-pil python3-numpy lib3ds-dev
          util-linux imagemagick time bc libassimp-dev libsdl2-dev clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq < /dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" < /dev/null
fi

# A compiler cache, when the machine has one, makes rebuilds in other
# checkouts of the same tree cheap; the build does not need it.
launcher=()
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# The fuzz targets and the sanitized test suite: clang, ASan and UBSan, every
# finding fatal.
build_fuzz() {
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
    -DVM_BUILD_TESTS=OFF -DVM_BUILD_BENCH=OFF -DVM_BUILD_FUZZ=ON > /dev/null
  cmake --build build-fuzz --target fuzz_all
}
build_asan() {
  CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$sanitizers" -DVM_BUILD_BENCH=OFF > /dev/null
  cmake --build build-asan
}

if [ "${1:-}" = fuzz ]; then
  build_fuzz
  [ $# -ge 2 ] || exit 0
  exec fuzz/run.sh build-fuzz/bin "$2" "${3:-60}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > /dev/null
cmake --build build

case "${1:-}" in
  demo) exec demo/demo.sh build/bin ;;
  test)
    (cd build && ctest --output-on-failure -j "$(nproc)")
    # The same suite under ASan and UBSan, then every fuzz target: its corpus
    # replayed and a short run from it.
    build_asan
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$(nproc)")
    build_fuzz
    exec fuzz/run.sh build-fuzz/bin all "${VM_FUZZ_SECONDS:-10}" ;;
  bench) exec bench/run.sh build/bin ;;
  "") ;;
  *) echo "usage: ./build.sh [demo|test|bench|fuzz [TARGET SECONDS]]" >&2; exit 2 ;;
esac
