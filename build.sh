#!/usr/bin/env bash
# Sets everything up on a Debian machine (missing packages, configure, build),
# then runs one job:
#   ./build.sh demo    the sound-bank demo on inputs it makes itself
#   ./build.sh test    the whole test suite
#   ./build.sh bench   the benchmarks (slow; writes bench/results/)
#   ./build.sh         set-up and build only
# Safe to run again: it installs only what is missing and builds incrementally.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          sox libsox-fmt-all ffmpeg mscompress python3 python3-pil python3-numpy lib3ds-dev
          util-linux imagemagick time bc libassimp-dev libsdl2-dev nlohmann-json3-dev libpng-dev assimp-utils)
# The glTF validator of the tests runs on Node.js; Debian's is installed only
# when node and npm are missing, since a Node.js from elsewhere conflicts with
# Debian's npm.
{ command -v node && command -v npm; } > /dev/null || packages+=(nodejs npm)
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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > /dev/null
cmake --build build

# The Khronos glTF validator, in a project-local folder (git-ignored).
validator=2.0.0-dev.3.10
if [ ! -f .node/node_modules/gltf-validator/package.json ] ||
   ! grep -q "\"version\": \"$validator\"" .node/node_modules/gltf-validator/package.json; then
  echo "Installing gltf-validator $validator into .node/"
  mkdir -p .node
  npm install --prefix .node --no-audit --no-fund --silent "gltf-validator@$validator" > /dev/null
fi

case "${1:-}" in
  demo) exec demo/demo.sh build/bin ;;
  test) cd build && exec ctest --output-on-failure -j "$(nproc)" ;;
  bench) exec bench/run.sh build/bin ;;
  "") ;;
  *) echo "usage: ./build.sh [demo|test|bench]" >&2; exit 2 ;;
esac
