#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (as an ordinary user with
# sudo, or as root) and runs every test:
# a release build with clang-tidy's checks over src/, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the frame hand-off under
# ThreadSanitizer. The build trees are the presets of
# CMakePresets.json. The release tree is also packaged, installed and started.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh packages
SUDO=()
((EUID == 0)) || SUDO=(sudo)

# The pure core must build on its own: a stray Qt or GStreamer include fails here.
bash scripts/setup.sh preset core

bash scripts/setup.sh preset release
ctest --preset release

# clang-tidy's checks of .clang-tidy over src/, through the release tree's
# compile commands: any finding fails the run.
bash scripts/tidy.sh build/release

# The program as a plain CMake build makes it, with Unix Makefiles (Debian's
# default generator) and every core: a fresh tree, so that no step can rely on
# files an earlier build left.
rm -rf build/make
cmake -S . -B build/make -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMIRASOKU_BENCH=OFF
cmake --build build/make --parallel "$(nproc)"

# The Debian package, installed as a user installs it (apt brings in what it
# depends on), and the installed program started.
rm -f build/release/mirasoku_*.deb
cpack --preset release
deb=$(echo build/release/mirasoku_*.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall \
  -o DPkg::Lock::Timeout=600 "$PWD/$deb"
QT_QPA_PLATFORM=offscreen /usr/bin/mirasoku --help
QT_QPA_PLATFORM=offscreen /usr/bin/mirasoku --version | grep -x "mirasoku $(dpkg-deb --field "$deb" Version)"
app_id=io.github.mirasoku.Mirasoku
for f in applications/$app_id.desktop metainfo/$app_id.metainfo.xml \
  icons/hicolor/48x48/apps/mirasoku.png icons/hicolor/scalable/apps/mirasoku.svg; do
  test -s "/usr/share/$f" || { echo "not installed: /usr/share/$f" >&2; exit 1; }
done
desktop-file-validate /usr/share/applications/$app_id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$app_id.metainfo.xml

# Leaks fail the run, except the libraries' own one-time allocations listed in
# tests/lsan.supp, which the asan test preset matches through stacks unwound in full.
bash scripts/setup.sh preset asan
ctest --preset asan

# The picture loader and the Motion-JPEG decoder under libFuzzer with the same
# sanitizers: a fixed number of inputs from a fixed seed over the committed
# corpus, so that every machine runs the same inputs.
bash scripts/fuzz.sh

# The worker threads under ThreadSanitizer: the frame hand-off against the
# painter and the tracking step, the overlay build worker and picture decodes
# on a job runner, the snapshot saver and the job runner. A
# core-only tree with only those tests (libgomp is not instrumented; they run
# with one OpenMP thread and pictures too small to open a parallel region).
bash scripts/setup.sh preset tsan
ctest --preset tsan
