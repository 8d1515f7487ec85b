#!/usr/bin/env bash
# The recording's CPU for 1080p at 30 frames a second from a 1080p60
# Motion-JPEG camera file, against the gst-launch peer with the same encoder,
# settings and muxer, on two cores; the program and the peer in turns, the
# medians of the rounds:
#   bench/recording_cpu.sh [BUILD_DIR] [ROUNDS] [mp4|webm]
# The recording's extra CPU is the CPU with the recording less the CPU of
# decoding the same file without it (build/.../bench/recording_cpu).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-5}
format=${3:-mp4}
program="$build/bench/recording_cpu"
test -x "$program" || { echo "no $program: build $build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A camera scene: moving bars with a little sensor noise, 10 s of 1080p60.
avi="$work/camera.avi"
gst-launch-1.0 -q compositor name=mix sink_1::alpha=0.06 ! video/x-raw,width=1920,height=1080,framerate=60/1 \
  ! videoconvert ! video/x-raw,format=I420 ! jpegenc quality=85 ! avimux ! filesink location="$avi" \
  videotestsrc num-buffers=600 horizontal-speed=4 ! video/x-raw,width=1920,height=1080,framerate=60/1 ! mix. \
  videotestsrc num-buffers=600 pattern=snow ! video/x-raw,width=1920,height=1080,framerate=60/1 ! mix.

# The encoder and muxer exactly as the recorder has them.
tail=$("$program" tail "$format")
echo "encoder and muxer: $tail"

cpu_of() { /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1; awk '{print $1 + $2}' "$work/time"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

: >"$work/off"; : >"$work/on"; : >"$work/peer"
for ((i = 1; i <= rounds; ++i)); do
  taskset -c 0,1 "$program" "$avi" off | sed 's/.*cpu=\([0-9.]*\).*/\1/' >>"$work/off"
  taskset -c 0,1 "$program" "$avi" record "$format" | sed 's/.*cpu=\([0-9.]*\).*/\1/' >>"$work/on"
  # shellcheck disable=SC2086
  cpu_of taskset -c 0,1 gst-launch-1.0 -q filesrc location="$avi" ! avidemux ! jpegdec ! videoconvert ! videorate \
    ! video/x-raw,framerate=30/1 ! $tail ! filesink location="$work/peer.out" >>"$work/peer"
done
off=$(median <"$work/off"); on=$(median <"$work/on"); peer=$(median <"$work/peer")
awk -v off="$off" -v on="$on" -v peer="$peer" -v rounds="$rounds" 'BEGIN {
  printf "rounds=%d (median CPU seconds for 600 camera frames, 300 recorded)\n", rounds
  printf "camera only: %.2f s\nwith recording: %.2f s\nrecording extra: %.2f s (%.1f ms a recorded frame)\n", off, on, on - off, (on - off) / 300 * 1000
  printf "peer gst-launch: %.2f s (%.1f ms a recorded frame)\nextra / peer: %.2f\n", peer, peer / 300 * 1000, (on - off) / peer
}'
# A time-lapse between its frames: the recorder's CPU while it waits (of one core).
taskset -c 0,1 "$program" idle
