#!/usr/bin/env bash
# Installs what Mirasoku needs on Debian 12 (only the packages that are
# missing, through sudo unless run as root), then configures and builds one
# build tree.
#   scripts/setup.sh packages            install packages only
#   scripts/setup.sh preset NAME [ARGS...]      configure and build build/NAME from
#                                        CMakePresets.json (release, asan, tsan, core)
#   scripts/setup.sh build DIR TYPE [ARGS...]   configure and build DIR
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libopencv-core-dev libopencv-imgproc-dev libturbojpeg0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-pipewire pipewire-bin wireplumber dbus-daemon
  gstreamer1.0-libav
  fonts-ipafont-gothic
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev libomp-dev clang-tidy
  xvfb xauth xdotool x11-utils openbox
  file appstream desktop-file-utils
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    # Only installing needs root: an ordinary user is asked through sudo.
    local as_root=()
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build_tree() {
  local dir=$1 type=$2
  shift 2
  cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}

build_preset() {
  local preset=$1
  shift
  cd "$(dirname "$0")/.."
  cmake --preset "$preset" "$@"
  cmake --build --preset "$preset" --parallel "$(nproc)"
}

case "${1:-}" in
  packages) install_packages ;;
  preset) shift; build_preset "$@" ;;
  build) shift; build_tree "$@" ;;
  *) echo "usage: $0 packages | preset NAME [CMAKE_ARGS...] | build DIR TYPE [CMAKE_ARGS...]" >&2; exit 2 ;;
esac
