#!/usr/bin/env bash
# Builds Corvan and runs every test: the main build with CTest (GUI tests on Qt's offscreen
# platform), then the whole tree again with clang and the sanitizers, where every test runs once
# more and the fuzz targets run for a bounded time.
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

# The fuzz build instruments all code with AddressSanitizer and UndefinedBehaviorSanitizer, so
# running the other tests there too finds memory and undefined-behaviour faults they reach, for
# about a minute more; a warning from clang fails the build, so the tree stays clang-clean.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCORVAN_FUZZ=ON -DCORVAN_BENCH=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-fuzz -j "$jobs"
# Undefined behaviour stops the program, so it fails the test instead of scrolling past.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-fuzz -LE fuzz --output-on-failure -j "$jobs" --timeout 900
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
