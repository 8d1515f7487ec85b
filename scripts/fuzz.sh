#!/usr/bin/env bash
# Builds the fuzz targets in their clang tree (build/fuzz) and runs them under
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, over the
# inputs committed in fuzz/corpus/.
#   scripts/fuzz.sh                    a fixed number of inputs from a fixed seed:
#                                      the same inputs and answer on every machine
#                                      (the test command's stage)
#   scripts/fuzz.sh --explore SECONDS  each target for SECONDS from a random seed;
#                                      what it finds stays in build/fuzz/fuzz/NAME_explore/
set -euo pipefail
cd "$(dirname "$0")/.."

explore=
case "${1:-}" in
  "") ;;
  --explore)
    [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [--explore SECONDS]" >&2; exit 2; }
    explore=$2 ;;
  *) echo "usage: $0 [--explore SECONDS]" >&2; exit 2 ;;
esac

targets=(picture_fuzz jpeg_fuzz)
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMIRASOKU_FUZZ=ON -DBUILD_TESTING=OFF -DMIRASOKU_BENCH=OFF ${explore:+-DFUZZ_EXPLORE_SECONDS=$explore}
cmake --build build/fuzz --target "${targets[@]}" --parallel "$(nproc)"

if [[ -z "$explore" ]]; then
  (cd build/fuzz/fuzz && ctest --output-on-failure)
  exit
fi
for t in "${targets[@]}"; do
  if ! cmake --build build/fuzz --target "${t}_explore"; then
    echo "$t failed on the input in build/fuzz/fuzz/${t}_explore/findings/." >&2
    echo "Once the fault is fixed, commit that input as fuzz/corpus/$t/<name of the fault>." >&2
    exit 1
  fi
done
