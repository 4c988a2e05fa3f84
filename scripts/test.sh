#!/usr/bin/env bash
# Builds Corvan and runs every test: the main build with CTest (GUI tests on Qt's offscreen
# platform), then the fuzz targets for a bounded time in a clang build of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup-deps.sh
bash scripts/setup-node.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCORVAN_FUZZ=ON -DCORVAN_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target corvan-fuzz
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
