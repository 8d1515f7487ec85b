#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (as an ordinary user with
# sudo, or as root) and runs every test:
# a release build, a build with AddressSanitizer and UndefinedBehaviorSanitizer, and
# the frame hand-off under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh packages

# The pure core must build on its own: a stray Qt or GStreamer include fails here.
bash scripts/setup.sh build build/core Release -DMIRASOKU_CORE_ONLY=ON -DMIRASOKU_WERROR=ON \
  -DBUILD_TESTING=OFF

bash scripts/setup.sh build build/release Release -DMIRASOKU_WERROR=ON
(cd build/release && ctest --output-on-failure)

# Leaks fail the run, except the libraries' own one-time allocations listed in
# tests/lsan.supp, which are matched through stacks unwound in full.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/setup.sh build build/asan RelWithDebInfo -DMIRASOKU_WERROR=ON -DMIRASOKU_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
(cd build/asan && ctest --output-on-failure)

# The picture loader fuzzed for a bounded time under libFuzzer with the same
# sanitizers: a clang tree that builds only the fuzz target.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMIRASOKU_FUZZ=ON -DBUILD_TESTING=OFF -DMIRASOKU_BENCH=OFF
cmake --build build/fuzz --target picture_fuzz --parallel "$(nproc)"
(cd build/fuzz/fuzz && ctest --output-on-failure)

# The frame hand-off and the painter on two threads under ThreadSanitizer: a
# core-only tree, only that test (libgomp is not instrumented; it runs with one
# OpenMP thread and a view too small to open a parallel region).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRASOKU_CORE_ONLY=ON \
  -DMIRASOKU_WERROR=ON "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer"
cmake --build build/tsan --target handoff_tsan_test --parallel "$(nproc)"
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -L tsan)
