#!/usr/bin/env bash
# Sets everything up on a Debian machine (missing packages, configure, build),
# then runs one job:
#   ./build.sh demo    the sound-bank demo on inputs it makes itself
#   ./build.sh test    the whole test suite of the Linux build, then the same
#                      suite built with clang, ASan and UBSan (build-san/), every
#                      fuzz target's corpus replayed and ~10 s of fuzzing each,
#                      then the Windows build's tests under Wine and the
#                      comparison of both builds' outputs
#   ./build.sh bench   the benchmarks (slow; writes bench/results/)
#   ./build.sh windows the Windows build alone (build-win/bin/*.exe)
#   ./build.sh windows-test
#                      the Windows build's tests under Wine, and the comparison
#                      of the Windows programs' outputs with the Linux ones
#   ./build.sh fuzz [TARGET SECONDS]
#                      builds the fuzz targets (clang, ASan, UBSan) in
#                      build-san/; with a target (bank, wave, bmp, ... or all),
#                      replays its corpus and fuzzes it for that many seconds
#   ./build.sh sanitize
#                      the whole test suite built with clang, ASan and UBSan
#                      (build-san/, beside the fuzz targets)
#   ./build.sh         set-up and build only
# Safe to run again: it installs only what is missing and builds incrementally.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          sox libsox-fmt-all ffmpeg mscompress python3 python3-pil python3-numpy lib3ds-dev
          util-linux imagemagick time bc libassimp-dev libsdl2-dev nlohmann-json3-dev libpng-dev assimp-utils
          libjpeg62-turbo-dev libstb-dev libimagequant-dev blender)
# The glTF validator of the tests runs on Node.js; Debian's is installed only
# when node and npm are missing, since a Node.js from elsewhere conflicts with
# Debian's npm.
{ command -v node && command -v npm; } > /dev/null || packages+=(nodejs npm)
case "${1:-}" in
  windows|windows-test|test) packages+=(g++-mingw-w64-x86-64 googletest wine wine64) ;;
esac
case "${1:-}" in
  fuzz|sanitize|test) packages+=(clang libclang-rt-14-dev) ;;
esac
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

# The Windows build: the same programs and test programs, cross-built with
# mingw-w64 into build-win/bin/, statically linked.
build_windows() {
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${launcher[@]}" > /dev/null
  cmake --build build-win
}

# The Khronos glTF validator the tests run, in a project-local folder
# (git-ignored).
install_validator() {
  local validator=2.0.0-dev.3.10
  if [ ! -f .node/node_modules/gltf-validator/package.json ] ||
     ! grep -q "\"version\": \"$validator\"" .node/node_modules/gltf-validator/package.json; then
    echo "Installing gltf-validator $validator into .node/"
    mkdir -p .node
    npm install --prefix .node --no-audit --no-fund --silent "gltf-validator@$validator" > /dev/null
  fi
}

# The sanitized build: clang, ASan and UBSan (every report fatal), the libraries
# also instrumented for libFuzzer, so that one directory, build-san/, holds
# both the whole test suite and the fuzz targets.
build_san() {
  CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize=fuzzer-no-link" \
    -DVM_BUILD_BENCH=OFF -DVM_BUILD_FUZZ=ON > /dev/null
  cmake --build build-san
}
# Runs the sanitized test suite, then replays every fuzz target's corpus and
# fuzzes each for a few seconds; any finding fails.
test_san() {
  echo "== $(date -u +%H:%M:%S) the sanitized build (build-san/)"
  build_san
  echo "== $(date -u +%H:%M:%S) the sanitized test suite"
  (cd build-san && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$(nproc)")
  echo "== $(date -u +%H:%M:%S) every fuzz target: its corpus, then ${VM_FUZZ_SECONDS:-10} s of fuzzing"
  fuzz/run.sh build-san/bin all "${VM_FUZZ_SECONDS:-10}"
  echo "== $(date -u +%H:%M:%S) the sanitized step is done"
}

case "${1:-}" in
  windows) build_windows; exit 0 ;;
  fuzz)
    build_san
    [ $# -ge 2 ] || exit 0
    fuzz/run.sh build-san/bin "$2" "${3:-60}"
    exit 0 ;;
  sanitize)
    install_validator
    build_san
    cd build-san && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$(nproc)"
    exit 0 ;;
esac

# The Windows part of the tests: the Windows build, its test programs under
# Wine (headless, in the private prefix build-win/wine, made once), and the
# comparison of the Windows programs' outputs with the Linux build's. One Wine
# server serves every run.
windows_tests() {
  build_windows
  cmake/wine-run.sh --make-prefix
  cmake/wine-run.sh --start-server
  trap 'cmake/wine-run.sh --stop-server' EXIT
  (cd build-win && ctest --output-on-failure -j "$(nproc)" < /dev/null)
  (cd build && ctest --output-on-failure -j "$(nproc)" -R '^WindowsBuild\.' < /dev/null)
  cmake/wine-run.sh --stop-server
  trap - EXIT
}

windows_bin=()
case "${1:-}" in
  # The Linux build's comparison tests run the Windows programs beside its own.
  test|windows-test) windows_bin=(-DVM_WINDOWS_BIN_DIR="$PWD/build-win/bin") ;;
esac
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${windows_bin[@]}" > /dev/null
cmake --build build

install_validator

case "${1:-}" in
  demo) exec demo/demo.sh build/bin ;;
  test)
    (cd build && ctest --output-on-failure -j "$(nproc)" -E '^WindowsBuild\.|^windows_wine_prefix$' < /dev/null)
    test_san
    windows_tests ;;
  windows-test) windows_tests ;;
  bench) exec bench/run.sh build/bin ;;
  "") ;;
  *) echo "usage: ./build.sh [demo|test|bench|windows|windows-test|fuzz [TARGET SECONDS]|sanitize]" >&2; exit 2 ;;
esac
