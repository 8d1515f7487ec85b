#!/usr/bin/env bash
# A soak of the real program on a virtual 1920x1080 screen: follow tracking
# over a moving pencil drawing on paper, driven by a fixed script of user
# actions (keys, drags, wheel, camera flips, the camera look, freezes, grid,
# line art, the perspective fit) for SECONDS (default 1200), while its memory,
# threads and open files are sampled every 30 seconds.
#
#   bash scripts/soak.sh [SECONDS]
#
# Prints one line a sample (seconds, RSS in MB, threads, fds) and a summary:
# the first, middle and last RSS, the range of threads and fds, the worst
# ui_stall_ms of the --stats lines and the number of actions sent. Needs
# xdotool and the release tree. SOAK_STATS=FILE keeps the --stats lines. A measuring tool, not a test: the numbers
# depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TOTAL=${1:-1200}
BIN=${MIRASOKU_BIN:-build/release/mirasoku}
[[ -x $BIN ]] || { echo "soak: build the release tree first ($BIN is missing)" >&2; exit 1; }
for tool in xvfb-run xdotool gst-launch-1.0 python3; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
paper=$work/paper.avi
rings=$work/rings.png
echo "soak: making a 300-frame video of a pencil drawing on moving paper ..." >&2
python3 scripts/moving_paper.py 300 | gst-launch-1.0 -q fdsrc fd=0 \
  ! rawvideoparse width=1920 height=1080 format=bgr framerate=60/1 ! jpegenc quality=85 ! avimux \
  ! filesink location="$paper"
python3 scripts/moving_paper.py rings "$rings"
export XDG_CONFIG_HOME=$work/config

cat >"$work/run.sh" <<'RUN'
#!/usr/bin/env bash
set -u
bin=$1 paper=$2 rings=$3 total=$4 work=$5
"$bin" --camera "$paper" --picture "$rings" --tracking follow --stats 2>"$work/stats.log" &
pid=$!
win=$(timeout 30 xdotool search --sync --pid $pid --onlyvisible --name . | head -n 1)
xdotool windowfocus "$win"
xdotool key ctrl+t
# The fixed script, in turns: each action names one step of real use.
actions=(
  "mousemove 500 300 mousedown 1 mousemove 560 330 mousemove 600 350 mouseup 1"
  "key ctrl+m" "key ctrl+m" "key ctrl+shift+m" "key ctrl+shift+m"
  "key F11" "key F11" "key space" "key space"
  "key g" "key shift+g" "key g" "key l" "key l" "key shift+l" "key shift+l"
  "key p" "key p" "key Right Right Down" "key bracketright" "key bracketleft"
  "key plus" "key minus" "key Page_Up" "key Page_Down" "click 4" "click 5"
  "key ctrl+alt+m" "key ctrl+alt+m" "key ctrl+h" "key ctrl+h"
  "key ctrl+shift+e" "key ctrl+shift+f"
)
start=$(date +%s) n=0 next_sample=0
while (( $(date +%s) - start < total )); do
  kill -0 $pid 2>/dev/null || { echo "soak: the program ended early" >&2; exit 1; }
  now=$(( $(date +%s) - start ))
  if (( now >= next_sample )); then
    rss=$(awk '/VmRSS/ {printf "%.0f", $2 / 1024}' /proc/$pid/status)
    threads=$(awk '/Threads/ {print $2}' /proc/$pid/status)
    fds=$(ls /proc/$pid/fd | wc -l)
    echo "$now $rss $threads $fds" >>"$work/samples"
    next_sample=$(( next_sample + 30 ))
  fi
  # shellcheck disable=SC2086
  xdotool ${actions[n % ${#actions[@]}]} >/dev/null 2>&1 || true
  n=$(( n + 1 ))
  sleep 0.5
done
echo "$n" >"$work/actions"
kill $pid
wait $pid 2>/dev/null || true
RUN
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$work/run.sh" "$BIN" "$paper" "$rings" "$SECONDS_TOTAL" "$work"

echo "seconds rss_mb threads fds"
cat "$work/samples"
awk '{r[NR] = $2; t = $3; f = $4; if (NR == 1 || t < tmin) tmin = t; if (t > tmax) tmax = t;
      if (NR == 1 || f < fmin) fmin = f; if (f > fmax) fmax = f}
     END {printf "rss_mb first/middle/last %s/%s/%s, threads %s-%s, fds %s-%s\n",
          r[1], r[int((NR + 1) / 2)], r[NR], tmin, tmax, fmin, fmax}' "$work/samples"
worst=$(sed -n 's/.* ui_stall_ms=\([0-9.]*\).*/\1/p' "$work/stats.log" | sort -g | tail -n 1)
echo "worst ui_stall_ms ${worst:--}, actions $(cat "$work/actions")"
[[ -z ${SOAK_STATS:-} ]] || cp "$work/stats.log" "$SOAK_STATS"
