#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (as an ordinary user with
# sudo, or as root) and starts Mirasoku.
# Arguments are passed to the program, e.g. --camera test --picture logo.png
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh packages
bash scripts/setup.sh preset release -DBUILD_TESTING=OFF -DMIRASOKU_BENCH=OFF -DMIRASOKU_WERROR=OFF
exec build/release/mirasoku "$@"
