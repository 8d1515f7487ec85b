#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source file of src/,
# through the compile commands of a configured tree (build/release unless
# given), a file per process on every core, with clang's thread-safety
# analysis on (common/ThreadAnnotations.h). Any finding fails the run.
#   scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
test -f "$build/compile_commands.json" || { echo "no $build/compile_commands.json: configure $build first" >&2; exit 2; }
# Each file's findings are printed in one piece once its check ends, so that
# parallel runs do not interleave them.
find src -name '*.cpp' -print0 | sort -z |
  xargs -0 -P "$(nproc)" -n 1 sh -c \
    'out=$(clang-tidy -p "$0" --quiet --extra-arg=-Wthread-safety --warnings-as-errors="*" "$1" 2>&1) && exit 0; printf "%s\n" "$out"; exit 1' "$build"
