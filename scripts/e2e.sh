#!/usr/bin/env bash
# End-to-end measurement on a virtual 1920x1080 screen: Mirasoku against a plain
# GStreamer player showing the same source, one after the other in the same run.
#
#   bash scripts/e2e.sh [SECONDS]
#
# 1. Makes a 1080p60 Motion-JPEG AVI of moving, textured content and an
#    800x800 overlay picture (with gst-launch-1.0) in a temporary folder.
# 2. Runs build/release/mirasoku on it under xvfb-run with --stats and the
#    overlay, then the peer
#      gst-launch-1.0 filesrc ! avidemux ! jpegdec ! videoconvert ! videoscale ! ximagesink
#    on the same file on the same screen.
# 3. Does the same with the test pattern (--camera test, 1280x720 at 30 frames
#    per second) against videotestsrc ! videoconvert ! videoscale ! ximagesink,
#    once at the pattern's own size and once scaled to the 1920x1080 screen,
#    which Mirasoku's maximised window fills.
# 3b. Does the same with a 4K30 Motion-JPEG AVI (3840x2160: the picture of 1
#    at twice the size) against the peer scaling it to the screen:
#      ... ! avidemux ! jpegdec ! videoconvert ! videoscale
#          ! video/x-raw,width=1920,height=1080 ! ximagesink sync=false
#    Held to the clock the peer falls behind and its sink drops nearly every
#    frame as late; unsynchronised it shows every frame it can decode and
#    scale, which gives its cost per frame shown. E2E_4K=0 leaves this out,
#    E2E_1080P=0 the 1080p60 and test pattern cases.
# With E2E_ALT_BIN naming a second build of Mirasoku, each round also runs that
# build on the 1080p60 and 4K sources, beside the first: two ways of working
# compared in the same run.
# 4. With E2E_TRACKING=1 (needs xdotool) also runs Mirasoku with tracking on
#    over a 1000x1000 overlay (an 800x600 textured picture on its square),
#    switched on with Ctrl+T once the window is up and the overlay has been
#    dragged to (400, 90): on a camera-like scene that moves 3 pixels a frame
#    across and 2 down or up (a looped 1080p60 MJPEG video made by
#    scripts/moving_texture.py), and on the video of 1,
#    whose pattern changes as it moves so that no place matches the template
#    well (the search's hardest case); both with --tracking exact.
# 5. With E2E_TRACKING also runs the paper scene (needs xwd): a pencil drawing
#    on paper under uneven light and sensor noise that slides 1 to 6 pixels a
#    frame and turns 3 degrees either way (scripts/moving_paper.py), under an
#    overlay of red rings dragged to the same place, with --tracking follow,
#    with --tracking exact and without tracking. After each run six
#    screenshots of the screen show whether the overlay stays on the drawing:
#    the paper's inked crosses and the overlay's rings are found in each, and
#    the check reports how far the overlay's place on the paper strays from
#    its median over the screenshots, then how many frames it trails the
#    paper and what is left once each screenshot's lag is allowed for.
#    E2E_TRACKING=only runs steps 4 and 5.
# 6. With E2E_FIT=1 (needs xdotool) also runs Mirasoku over the video of 1
#    with a 1000x1000 overlay (an 800x600 picture on its square), switches the
#    perspective fit on with P and drags the picture's top-right corner back
#    and forth for the whole run, 60 moves a second, each move rebuilding the
#    warped overlay: the paint times show whether the view keeps the camera's
#    rate meanwhile. E2E_FIT=only runs this step alone.
# 7. With E2E_RECORD=1 (needs xdotool) also runs Mirasoku over the video of 1
#    without recording and recording (Ctrl+Shift+R once the window is up,
#    into a folder of the run's own), and the peer that makes the same
#    recording from the same file with the same encoder and settings:
#      ... ! avidemux ! jpegdec ! videoconvert ! videorate
#          ! video/x-raw,framerate=30/1 ! clocksync ! <encoder> ! <muxer> ! filesink
#    held to the clock as the camera is. It gives the recording's extra CPU
#    beside the peer's, the shown and recorded rates, and the file's frames a
#    second and longest gap between two frames. E2E_RECORD=only runs this alone.
# Steps 2 and 3 run E2E_ROUNDS times (default 3), Mirasoku and its peers one
# after the other in each round, and the table gives the medians of the rounds
# beside each round's CPU figure: on a shared machine one run of either can be
# a tenth off. Each program is measured for SECONDS (default 20) after a few
# seconds of warming up. CPU comes from /proc (100 = one core) for both; frames shown and
# latency come from Mirasoku's --stats lines (medians of the per-second values)
# and from fpsdisplaysink for the peer. A measuring tool, not a test.
set -euo pipefail
cd "$(dirname "$0")/.."

WINDOW=${1:-20}
WARMUP=4
ROUNDS=${E2E_ROUNDS:-3}
BIN=${MIRASOKU_BIN:-build/release/mirasoku}
[[ -x $BIN ]] || { echo "e2e: build the release tree first ($BIN is missing)" >&2; exit 1; }
for tool in gst-launch-1.0 gst-inspect-1.0 xvfb-run; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (gstreamer1.0-tools, xvfb)" >&2; exit 1; }
done

gst-inspect-1.0 fpsdisplaysink >/dev/null 2>&1 ||
  { echo "e2e: fpsdisplaysink is missing (gstreamer1.0-plugins-bad), it counts the peer's frames" >&2; exit 1; }
gst-inspect-1.0 ximagesink >/dev/null 2>&1 || { echo "e2e: ximagesink is missing (gstreamer1.0-x)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
video=$work/moving-1080p60.avi
overlay=$work/overlay-800.png
frames=$(( (WINDOW + WARMUP + 4) * 60 ))

echo "e2e: making a ${frames}-frame 1080p60 MJPEG video and an 800x800 overlay ..." >&2
gst-launch-1.0 -q videotestsrc num-buffers="$frames" pattern=zone-plate kx2=12 ky2=8 kt=3 kxt=2 \
  ! video/x-raw,width=1920,height=1080,framerate=60/1 ! jpegenc quality=85 ! avimux ! filesink location="$video"
gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=800,height=800 \
  ! pngenc ! filesink location="$overlay"

FIT=${E2E_FIT:-0}
FOURK=${E2E_4K:-1}
HD=${E2E_1080P:-1}
RECORD=${E2E_RECORD:-0}
if [[ $FIT == only || $RECORD == only ]]; then FOURK=0 HD=0; fi
ALT_BIN=${E2E_ALT_BIN:-}
[[ -z $ALT_BIN || -x $ALT_BIN ]] || { echo "e2e: E2E_ALT_BIN $ALT_BIN is not a program" >&2; exit 1; }
TRACKING=${E2E_TRACKING:-0}
video4k=$work/moving-2160p30.avi
if [[ $FOURK != 0 && $TRACKING != only ]]; then
  echo "e2e: making a $(( (WINDOW + WARMUP + 4) * 30 ))-frame 4K30 MJPEG video ..." >&2
  # The zone plate's phase grows with the square of the distance: a quarter
  # of the coefficients draws the 1080p picture at twice the size.
  gst-launch-1.0 -q videotestsrc num-buffers=$(( (WINDOW + WARMUP + 4) * 30 )) pattern=zone-plate kx2=3 ky2=2 kt=3 \
    kxt=1 ! video/x-raw,width=3840,height=2160,framerate=30/1 ! jpegenc quality=85 ! avimux \
    ! filesink location="$video4k"
fi
tracked=$work/tracked-800x600.png
if [[ $TRACKING != 0 || $FIT != 0 || $RECORD != 0 ]]; then
  command -v xdotool >/dev/null || { echo "e2e: E2E_TRACKING, E2E_FIT and E2E_RECORD need xdotool" >&2; exit 1; }
  gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=zone-plate kx2=20 ky2=20 \
    ! video/x-raw,width=800,height=600 ! pngenc ! filesink location="$tracked"
fi
if [[ $TRACKING != 0 ]]; then
  command -v xwd >/dev/null || { echo "e2e: E2E_TRACKING needs xwd (x11-apps) for its screenshots" >&2; exit 1; }
  textured=$work/moving-texture-1080p60.avi
  echo "e2e: making a 400-frame video of a moving camera-like scene ..." >&2
  python3 scripts/moving_texture.py 400 | gst-launch-1.0 -q fdsrc fd=0 \
    ! rawvideoparse width=1920 height=1080 format=bgr framerate=60/1 ! jpegenc quality=85 ! avimux \
    ! filesink location="$textured"
  paper=$work/moving-paper-1080p60.avi
  rings=$work/rings-800x600.png
  echo "e2e: making a 300-frame video of a pencil drawing on moving paper ..." >&2
  python3 scripts/moving_paper.py 300 | gst-launch-1.0 -q fdsrc fd=0 \
    ! rawvideoparse width=1920 height=1080 format=bgr framerate=60/1 ! jpegenc quality=85 ! avimux \
    ! filesink location="$paper"
  python3 scripts/moving_paper.py rings "$rings"
fi

# A settings folder of the run's own: the program remembers its window's
# place and the tracking method, which would carry over between runs.
export XDG_CONFIG_HOME=$work/config

# CPU ticks (user + system) of a process, from /proc.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# measure NAME LOG COMMAND...: runs COMMAND on the virtual screen, measures its
# CPU over the window, then stops it. Prints "cpu" to NAME.cpu.
measure() {
  local name=$1 log=$2
  shift 2
  cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
"\$@" 2>"$log" >"$log.out" &
pid=\$!
if [[ -n "\${E2E_INPUT:-}" ]]; then  # xdotool commands for the program's window once it shows
  sleep 2
  timeout 20 xdotool search --sync --pid \$pid --onlyvisible --name . windowfocus \$E2E_INPUT || true
fi
if [[ -n "\${E2E_INPUT_BG:-}" ]]; then  # the same, going on through the measurement
  (sleep 2; timeout $((WARMUP + WINDOW + 20)) xdotool search --sync --pid \$pid --onlyvisible --name . \
    windowfocus \$E2E_INPUT_BG || true) &
fi
sleep $WARMUP
hz=\$(getconf CLK_TCK)
t0=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
sleep $WINDOW
t1=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
echo "\$t0 \$t1 \$hz" > "$work/$name.cpu"
if [[ -n "\${E2E_SHOTS:-}" ]]; then  # screenshots of the whole screen, after the CPU window
  for i in 1 2 3 4 5 6; do
    sleep 0.7
    xwd -root -silent >"\$E2E_SHOTS.\$i.xwd"
  done
fi
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true
RUN
  xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/run.sh" "$@"
  awk -v w="$WINDOW" '{printf "%.1f\n", ($2 - $1) / $3 / w * 100}' "$work/$name.cpu"
}

# The window's --stats lines of one or more logs (a space-separated list):
# the first WARMUP lines skipped, or SKIP lines for runs driven by xdotool
# (which starts 2 seconds in and takes about 2).
window_lines() {
  local log
  for log in $1; do
    grep '^mirasoku-stats' "$log" | tail -n +"$((${SKIP:-$WARMUP} + 1))" | head -n "$WINDOW"
  done
}

# Medians of one --stats field over the window's lines.
stat_field() {
  local logs=$1 field=$2 part=${3:-1}
  window_lines "$logs" | sed -n "s/.* $field=\([0-9./]*\).*/\1/p" | cut -d/ -f"$part" | median
}

# Seconds of the window with track=lost, of those with a track field ("-"
# when the follow method never ran).
lost_seconds() {
  window_lines "$1" | awk '/ track=lost/ {l++} / track=/ {t++} END {if (t) print l + 0 "/" t; else print "-"}'
}

# The median of the numbers on standard input, one a line ("-" for none).
median() {
  sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'
}

# Frames per second the peer's sink rendered: the median of fpsdisplaysink's
# half-second rates over the window ("current" while it drops nothing, "fps"
# once it has dropped frames).
peer_fps() {
  local log
  for log in $1; do
    grep -o -E '(current|fps): [0-9.]+' "$log" | awk '{print $2}' | tail -n "$((WINDOW * 2))"
  done | median
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# One round of the comparisons without tracking: each program once, Mirasoku
# and its peers one after the other, so that a slow spell of the machine
# falls on both. Appends each CPU figure to NAME.cpus and each log to NAME.logs.
compare_round() {
  local r=$1 log
  [[ $HD == 0 ]] || hd_round "$r"
  [[ $FOURK == 0 ]] || fourk_round "$r"
  [[ $HD == 0 ]] || test_round "$r"
}

hd_round() {
  local r=$1 log
  log=$work/mirasoku.$r.log
  measure mirasoku "$log" env QT_QPA_PLATFORM=xcb "$BIN" --camera "$video" --picture "$overlay" --stats \
    >>"$work/mirasoku.cpus"
  echo "$log" >>"$work/mirasoku.logs"
  log=$work/peer.$r.log
  measure peer "$log" gst-launch-1.0 -v filesrc location="$video" ! avidemux ! jpegdec ! videoconvert \
    ! videoscale ! fpsdisplaysink video-sink=ximagesink text-overlay=false sync=true >>"$work/peer.cpus"
  cp "$log.out" "$log"
  echo "$log" >>"$work/peer.logs"

  if [[ -n $ALT_BIN ]]; then
    log=$work/alt.$r.log
    measure alt "$log" env QT_QPA_PLATFORM=xcb "$ALT_BIN" --camera "$video" --picture "$overlay" --stats \
      >>"$work/alt.cpus"
    echo "$log" >>"$work/alt.logs"
  fi
}

fourk_round() {
  local r=$1 log
  log=$work/mirasoku-4k.$r.log
  measure mirasoku-4k "$log" env QT_QPA_PLATFORM=xcb "$BIN" --camera "$video4k" --picture "$overlay" --stats \
    >>"$work/mirasoku-4k.cpus"
  echo "$log" >>"$work/mirasoku-4k.logs"
  if [[ -n $ALT_BIN ]]; then
    log=$work/alt-4k.$r.log
    measure alt-4k "$log" env QT_QPA_PLATFORM=xcb "$ALT_BIN" --camera "$video4k" --picture "$overlay" --stats \
      >>"$work/alt-4k.cpus"
    echo "$log" >>"$work/alt-4k.logs"
  fi
  log=$work/peer-4k.$r.log
  measure peer-4k "$log" gst-launch-1.0 -v filesrc location="$video4k" ! avidemux ! jpegdec ! videoconvert \
    ! videoscale ! video/x-raw,width=1920,height=1080 \
    ! fpsdisplaysink video-sink=ximagesink text-overlay=false sync=false >>"$work/peer-4k.cpus"
  cp "$log.out" "$log"
  echo "$log" >>"$work/peer-4k.logs"
}

test_round() {
  local r=$1 log
  log=$work/mirasoku-test.$r.log
  measure mirasoku-test "$log" env QT_QPA_PLATFORM=xcb "$BIN" --camera test --picture "$overlay" --stats \
    >>"$work/mirasoku-test.cpus"
  echo "$log" >>"$work/mirasoku-test.logs"
  log=$work/peer-test.$r.log
  measure peer-test "$log" gst-launch-1.0 -v videotestsrc is-live=true horizontal-speed=4 \
    ! video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! videoscale \
    ! fpsdisplaysink video-sink=ximagesink text-overlay=false sync=true >>"$work/peer-test.cpus"
  cp "$log.out" "$log"
  echo "$log" >>"$work/peer-test.logs"
  # The same peer scaling the picture to the screen, as Mirasoku shows it.
  log=$work/peer-test-scaled.$r.log
  measure peer-test-scaled "$log" gst-launch-1.0 -v videotestsrc is-live=true horizontal-speed=4 \
    ! video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert ! videoscale \
    ! video/x-raw,width=1920,height=1080 ! fpsdisplaysink video-sink=ximagesink text-overlay=false sync=true \
    >>"$work/peer-test-scaled.cpus"
  cp "$log.out" "$log"
  echo "$log" >>"$work/peer-test-scaled.logs"
}

cpus() { tr '\n' ' ' <"$work/$1.cpus"; }          # every round's CPU figure
cpu_median() { median <"$work/$1.cpus"; }        # their median
logs() { tr '\n' ' ' <"$work/$1.logs"; }          # every round's log

if [[ $TRACKING != only ]]; then
  for ((round = 1; round <= ROUNDS; round++)); do
    echo "e2e: round $round of $ROUNDS ..." >&2
    compare_round "$round"
  done
fi

if [[ $TRACKING != 0 ]]; then
  # The overlay (at the top-left corner) is dragged by its body to (400, 90),
  # where the scene's content can move 300 pixels either way across and 80 up
  # or down with the overlay still on the screen, then tracking goes on.
  DRAG="mousemove 300 300 mousedown 1 sleep 0.2 mousemove 500 350 sleep 0.2 mousemove 700 390
    sleep 0.2 mouseup 1"
  DRAG_AND_TRACK="$DRAG sleep 0.5 key --clearmodifiers ctrl+t"
  scene_log=$work/mirasoku-tracking-scene.log
  scene_cpu=$(E2E_INPUT="$DRAG_AND_TRACK" measure mirasoku-tracking-scene "$scene_log" env QT_QPA_PLATFORM=xcb "$BIN" \
    --camera "$textured" --picture "$tracked" --stats --tracking exact)
  track_log=$work/mirasoku-tracking.log
  track_cpu=$(E2E_INPUT="$DRAG_AND_TRACK" measure mirasoku-tracking "$track_log" env QT_QPA_PLATFORM=xcb "$BIN" \
    --camera "$video" --picture "$tracked" --stats --tracking exact)

  # The paper scene: follow, exact, and no tracking (the overlay only dragged).
  # paper_run NAME INPUT METHOD: prints the CPU figure; the check's line goes
  # to NAME.check.
  paper_run() {
    local name=$1 input=$2 method=$3
    E2E_INPUT="$input" E2E_SHOTS=$work/$name measure "$name" "$work/$name.log" env QT_QPA_PLATFORM=xcb "$BIN" \
      --camera "$paper" --picture "$rings" --stats --tracking "$method"
    python3 scripts/moving_paper.py check "$work/$name".*.xwd >"$work/$name.check" 2>&1 || true
    rm -f "$work/$name".*.xwd
  }
  follow_cpu=$(paper_run paper-follow "$DRAG_AND_TRACK" follow)
  exact_cpu=$(paper_run paper-exact "$DRAG_AND_TRACK" exact)
  still_cpu=$(paper_run paper-still "$DRAG" follow)
fi

if [[ $FIT != 0 ]]; then
  # The 800x600 picture lies from (100, 200) to (900, 800) on its overlay at
  # the view's top-left corner: its top-right corner goes back and forth
  # between (900, 200) and (780, 300).
  FIT_DRAG="key p mousemove 900 200 mousedown 1"
  for ((i = 0; i < (WARMUP + WINDOW + 4) * 60; i++)); do
    k=$((i % 60 < 30 ? i % 30 : 30 - i % 30))
    FIT_DRAG+=" mousemove $((900 - 4 * k)) $((200 + 10 * k / 3)) sleep 0.016"
  done
  FIT_DRAG+=" mouseup 1"
  fit_log=$work/mirasoku-fit.log
  fit_cpu=$(E2E_INPUT_BG="$FIT_DRAG" measure mirasoku-fit "$fit_log" env QT_QPA_PLATFORM=xcb "$BIN" \
    --camera "$video" --picture "$tracked" --stats)
fi

if [[ $RECORD != 0 ]]; then
  # The recording's encoder and muxer as the program sets them (src/output/Recorder.cpp).
  ENCODE="x264enc speed-preset=ultrafast tune=zerolatency threads=2 key-int-max=30 pass=qual quantizer=18 \
    ! mp4mux fragment-duration=1000"
  export XDG_VIDEOS_DIR=$work/videos
  mkdir -p "$XDG_VIDEOS_DIR"
  for ((round = 1; round <= ROUNDS; round++)); do
    echo "e2e: recording, round $round of $ROUNDS ..." >&2
    measure rec-off "$work/rec-off.$round.log" env QT_QPA_PLATFORM=xcb "$BIN" --camera "$video" \
      --picture "$overlay" --stats >>"$work/rec-off.cpus"
    echo "$work/rec-off.$round.log" >>"$work/rec-off.logs"
    rm -f "$XDG_VIDEOS_DIR"/*
    # The program ends by SIGTERM, which ends the file too.
    E2E_INPUT="key --clearmodifiers ctrl+shift+r" measure rec-on "$work/rec-on.$round.log" env QT_QPA_PLATFORM=xcb \
      "$BIN" --camera "$video" --picture "$overlay" --stats >>"$work/rec-on.cpus"
    echo "$work/rec-on.$round.log" >>"$work/rec-on.logs"
    mv "$XDG_VIDEOS_DIR"/*.mp4 "$work/rec.$round.mp4" 2>/dev/null || true
    # shellcheck disable=SC2086 # the encoder's words
    measure rec-peer "$work/rec-peer.$round.log" gst-launch-1.0 -q filesrc location="$video" ! avidemux ! jpegdec \
      ! videoconvert ! videorate ! video/x-raw,framerate=30/1 ! clocksync ! $ENCODE \
      ! filesink location="$work/peer.$round.mp4" >>"$work/rec-peer.cpus"
  done
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }
# CPU per frame shown of one program over another's: CPU_A SHOWN_A CPU_B SHOWN_B.
per_frame_ratio() {
  awk -v a="$1" -v fa="$2" -v b="$3" -v fb="$4" 'BEGIN {
    if (a > 0 && fa > 0 && b > 0 && fb > 0) printf "%.2f", (a / fa) / (b / fb); else print "-" }'
}
# One row of Mirasoku figures: NAME LOGS CPU CPU_BY_ROUND.
source_row() {
  printf '%-22s %10s %8s %16s %14s   %s\n' "$1" "$(stat_field "$2" shown)" "$3" \
    "$(stat_field "$2" latency_ms 1)/$(stat_field "$2" latency_ms 2) ms" \
    "$(stat_field "$2" paint_ms 1)/$(stat_field "$2" paint_ms 2)" "$4"
}

if [[ $TRACKING != only && $HD != 0 ]]; then
mira_log=$(logs mirasoku) peer_log=$(logs peer) test_log=$(logs mirasoku-test)
mira_cpu=$(cpu_median mirasoku) peer_cpu=$(cpu_median peer) test_cpu=$(cpu_median mirasoku-test)
tpeer_cpu=$(cpu_median peer-test) speer_cpu=$(cpu_median peer-test-scaled)
echo
echo "Source: 1080p60 MJPEG, 800x800 overlay, 1920x1080 virtual screen, ${WINDOW} s windows, medians of $ROUNDS rounds"
printf '%-22s %10s %8s %16s %14s   %s\n' "" "shown/s" "CPU" "latency med/p99" "paint med/p99" "CPU by round"
printf '%-22s %10s %8s %16s %14s   %s\n' "mirasoku" "$(stat_field "$mira_log" shown)" "$mira_cpu" \
  "$(stat_field "$mira_log" latency_ms 1)/$(stat_field "$mira_log" latency_ms 2) ms" \
  "$(stat_field "$mira_log" paint_ms 1)/$(stat_field "$mira_log" paint_ms 2)" "$(cpus mirasoku)"
printf '%-22s %10s %8s %16s %14s   %s\n' "gst-launch ximagesink" "$(peer_fps "$peer_log")" "$peer_cpu" "-" "-" \
  "$(cpus peer)"
echo "CPU ratio mirasoku/peer: $(ratio "$mira_cpu" "$peer_cpu")   camera/s $(stat_field "$mira_log" camera), dropped/s $(stat_field "$mira_log" dropped)"
echo "CPU per frame shown, mirasoku/peer: $(per_frame_ratio "$mira_cpu" "$(stat_field "$mira_log" shown)" "$peer_cpu" "$(peer_fps "$peer_log")")"
if [[ -n $ALT_BIN ]]; then
  alt_log=$(logs alt) alt_cpu=$(cpu_median alt)
  source_row "alt: $(basename "$(dirname "$ALT_BIN")")" "$alt_log" "$alt_cpu" "$(cpus alt)"
  echo "CPU per frame shown, mirasoku/alt: $(per_frame_ratio "$mira_cpu" "$(stat_field "$mira_log" shown)" "$alt_cpu" "$(stat_field "$alt_log" shown)")"
fi
fi
if [[ $TRACKING != only && $FOURK != 0 ]]; then
  k_log=$(logs mirasoku-4k) k_cpu=$(cpu_median mirasoku-4k) kpeer_cpu=$(cpu_median peer-4k)
  echo
  echo "Source: 4K30 MJPEG (3840x2160), 800x800 overlay, shown on the 1920x1080 screen"
  printf '%-22s %10s %8s %16s %14s   %s\n' "" "shown/s" "CPU" "latency med/p99" "paint med/p99" "CPU by round"
  source_row "mirasoku" "$k_log" "$k_cpu" "$(cpus mirasoku-4k)"
  if [[ -n $ALT_BIN ]]; then
    source_row "alt: $(basename "$(dirname "$ALT_BIN")")" "$(logs alt-4k)" "$(cpu_median alt-4k)" "$(cpus alt-4k)"
  fi
  printf '%-22s %10s %8s %16s %14s   %s\n' "gst-launch, scaled" "$(peer_fps "$(logs peer-4k)")" "$kpeer_cpu" "-" "-" \
    "$(cpus peer-4k)"
  echo "CPU per frame shown, mirasoku/peer: $(per_frame_ratio "$k_cpu" "$(stat_field "$k_log" shown)" "$kpeer_cpu" "$(peer_fps "$(logs peer-4k)")")   camera/s $(stat_field "$k_log" camera), dropped/s $(stat_field "$k_log" dropped)"
  if [[ -n $ALT_BIN ]]; then
    echo "CPU per frame shown, mirasoku/alt: $(per_frame_ratio "$k_cpu" "$(stat_field "$k_log" shown)" "$(cpu_median alt-4k)" "$(stat_field "$(logs alt-4k)" shown)")"
  fi
fi
if [[ $TRACKING != only && $HD != 0 ]]; then
echo
echo "Source: --camera test (1280x720 at 30 frames per second)"
printf '%-22s %10s %8s %16s   %s\n' "mirasoku" "$(stat_field "$test_log" shown)" "$test_cpu" \
  "$(stat_field "$test_log" latency_ms 1)/$(stat_field "$test_log" latency_ms 2) ms" "$(cpus mirasoku-test)"
printf '%-22s %10s %8s %16s   %s\n' "gst-launch ximagesink" "$(peer_fps "$(logs peer-test)")" "$tpeer_cpu" "-" \
  "$(cpus peer-test)"
printf '%-22s %10s %8s %16s   %s\n' "  scaled to 1920x1080" "$(peer_fps "$(logs peer-test-scaled)")" "$speer_cpu" "-" \
  "$(cpus peer-test-scaled)"
echo "CPU ratio mirasoku/peer: $(ratio "$test_cpu" "$tpeer_cpu"), to the peer that scales: $(ratio "$test_cpu" "$speer_cpu")"
fi
tracking_row() {  # NAME LOG CPU
  printf '%-22s %10s %8s %16s %14s %14s %9s %9s\n' "$1" "$(stat_field "$2" shown)" "$3" \
    "$(stat_field "$2" latency_ms 1)/$(stat_field "$2" latency_ms 2) ms" \
    "$(stat_field "$2" paint_ms 1)/$(stat_field "$2" paint_ms 2)" \
    "$(stat_field "$2" search_ms 1)/$(stat_field "$2" search_ms 2)" \
    "$(stat_field "$2" camera)" "$(stat_field "$2" dropped)"
}
if [[ $TRACKING != 0 ]]; then
  echo
  echo "Tracking on: 1080p60 MJPEG, 1000x1000 overlay"
  printf '%-22s %10s %8s %16s %14s %14s %9s %9s\n' "" "shown/s" "CPU" "latency med/p99" "paint med/p99" \
    "search med/p99" "camera/s" "dropped/s"
  SKIP=$((WARMUP + 4)) tracking_row "moving scene" "$scene_log" "$scene_cpu"
  SKIP=$((WARMUP + 4)) tracking_row "changing zone plate" "$track_log" "$track_cpu"
  echo
  echo "Paper scene: pencil drawing on paper moving 1-6 px a frame and turning +-3 degrees, 1080p60 MJPEG, 1000x1000 overlay"
  printf '%-22s %10s %8s %14s %14s %9s %9s\n' "" "shown/s" "CPU" "paint med/p99" "search med/p99" "lost s" "camera/s"
  paper_row() {  # NAME LOG CPU
    printf '%-22s %10s %8s %14s %14s %9s %9s\n' "$1" "$(stat_field "$2" shown)" "$3" \
      "$(stat_field "$2" paint_ms 1)/$(stat_field "$2" paint_ms 2)" \
      "$(stat_field "$2" search_ms 1)/$(stat_field "$2" search_ms 2)" "$(lost_seconds "$2")" \
      "$(stat_field "$2" camera)"
  }
  export SKIP=$((WARMUP + 4))
  paper_row "follow" "$work/paper-follow.log" "$follow_cpu"
  paper_row "exact" "$work/paper-exact.log" "$exact_cpu"
  paper_row "no tracking" "$work/paper-still.log" "$still_cpu"
  echo "CPU ratio follow/no tracking: $(ratio "$follow_cpu" "$still_cpu")"
  echo "follow:      $(cat "$work/paper-follow.check")"
  echo "exact:       $(cat "$work/paper-exact.check")"
  echo "no tracking: $(cat "$work/paper-still.check")"
fi
if [[ $FIT != 0 ]]; then
  echo
  echo "Perspective fit: a corner of a 1000x1000 overlay dragged 60 times a second, 1080p60 MJPEG"
  printf '%-22s %10s %8s %14s %14s\n' "" "shown/s" "CPU" "paint med/p99" "worst p99"
  worst=$(SKIP=$((WARMUP + 4)) window_lines "$fit_log" | sed -n 's/.* paint_ms=[0-9.]*\/\([0-9.]*\).*/\1/p' |
    sort -g | tail -1)
  printf '%-22s %10s %8s %14s %14s\n' "corner drag" "$(SKIP=$((WARMUP + 4)) stat_field "$fit_log" shown)" \
    "$fit_cpu" "$(SKIP=$((WARMUP + 4)) stat_field "$fit_log" paint_ms 1)/$(SKIP=$((WARMUP + 4)) stat_field "$fit_log" paint_ms 2)" \
    "${worst:--}"
fi
if [[ $RECORD != 0 ]]; then
  # Frames a second of a recorded file over its last WINDOW seconds, and the
  # longest gap between two frames (ms), from the demuxer's time stamps.
  file_rate() {
    gst-launch-1.0 -v filesrc location="$1" ! qtdemux ! fakesink silent=false sync=false 2>/dev/null |
      sed -n 's/.*chain.* pts: \([0-9]*\):\([0-9]*\):\([0-9.]*\).*/\1 \2 \3/p' |
      awk -v w="$WINDOW" '{t[NR] = $1 * 3600 + $2 * 60 + $3}
        END {if (NR < 2) {print "- -"; exit}
             n = 0; for (i = 1; i <= NR; i++) if (t[i] >= t[NR] - w) n++
             gap = 0; for (i = 2; i <= NR; i++) if (t[i] - t[i-1] > gap) gap = t[i] - t[i-1]
             printf "%.1f %.1f\n", (n - 1) / (t[NR] - t[NR - n + 1]), gap * 1000}'
  }
  off_cpu=$(cpu_median rec-off) on_cpu=$(cpu_median rec-on) recpeer_cpu=$(cpu_median rec-peer)
  extra=$(awk -v a="$on_cpu" -v b="$off_cpu" 'BEGIN {printf "%.1f", a - b}')
  echo
  echo "Recording: 1080p60 MJPEG shown, recorded at 30 frames a second, 800x800 overlay"
  printf '%-22s %10s %9s %8s %12s   %s\n' "" "shown/s" "dropped/s" "CPU" "rec= w/d" "CPU by round"
  printf '%-22s %10s %9s %8s %12s   %s\n' "not recording" "$(stat_field "$(logs rec-off)" shown)" \
    "$(stat_field "$(logs rec-off)" dropped)" "$off_cpu" "-" "$(cpus rec-off)"
  printf '%-22s %10s %9s %8s %12s   %s\n' "recording" "$(stat_field "$(logs rec-on)" shown)" \
    "$(stat_field "$(logs rec-on)" dropped)" "$on_cpu" \
    "$(stat_field "$(logs rec-on)" rec 1)/$(stat_field "$(logs rec-on)" rec 2)" "$(cpus rec-on)"
  printf '%-22s %10s %9s %8s %12s   %s\n' "peer transcoding" "-" "-" "$recpeer_cpu" "-" "$(cpus rec-peer)"
  echo "Recording's extra CPU: $extra, the peer's: $recpeer_cpu (ratio $(ratio "$extra" "$recpeer_cpu"))"
  for ((round = 1; round <= ROUNDS; round++)); do
    [[ -s $work/rec.$round.mp4 ]] || { echo "round $round: no file recorded"; continue; }
    read -r rate gap <<<"$(file_rate "$work/rec.$round.mp4")"
    echo "round $round file: $rate frames/s over its last ${WINDOW} s, longest gap $gap ms"
  done
fi
echo
echo "Load average (1, 5, 15 min) before: $load_before; after: $load_after; cores: $(nproc)"
