#!/usr/bin/env bash
# The whole viewer playing a recording to its end against plain mpv showing
# the same file, both on one X server: CPU seconds (user + system, every
# thread) side by side. The viewer is started with the recording in its list,
# play is pressed with the pointer, and its CPU is counted over the
# recording's length from that press; mpv is counted from its start to its
# exit.
#   viewer_vs_mpv.sh BIN_DIR RECORDING [RUNS]
# Every wait is bounded; everything started here is ended here.
set -euo pipefail

ticks=$(getconf CLK_TCK)
cpu_of() {  # pid -> CPU seconds so far (utime + stime)
    awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / t }' "/proc/$1/stat"
}

if [ "${1:-}" = "--on-display" ]; then
    shift
    work=$1 bin=$2 recording=$3 runs=$4 seconds=$5
    viewer_pid=""
    trap '[ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT

    for run in $(seq "$runs"); do
        # mpv: from start to exit, the video on X11 as the viewer's core has it.
        mpv_cpu=$( (mpv --no-config --vo=x11 --ao=null --really-quiet "$recording" \
            >"$work/mpv.log" 2>&1; times) | tail -n 1 | awk '{
                split($1, u, "m"); split($2, s, "m");
                printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')

        # No sound card here: both play to the null audio output.
        ORVAPLAYER_AO=null LANG=${LANG:-C.UTF-8} QT_QPA_PLATFORM=xcb "$bin/qirano-viewer" "$recording" \
            >"$work/viewer.log" 2>&1 &
        viewer_pid=$!
        win=""
        for _ in $(seq 150); do
            kill -0 "$viewer_pid" 2>/dev/null || { echo "FAIL: the viewer ended at start"; exit 1; }
            for id in $(xdotool search --onlyvisible --name '^Qirano PC Viewer$' 2>/dev/null); do
                xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 1020x698' && win=$id
            done
            [ -n "$win" ] && break
            sleep 0.2
        done
        [ -n "$win" ] || { echo "FAIL: no viewer window within 30 s"; exit 1; }
        sleep 1  # the first paint and the start-up check settle
        eval "$(xdotool getwindowgeometry --shell "$win")"
        start=$(cpu_of "$viewer_pid")
        pressed=$(date +%s.%N)
        xdotool mousemove --sync $((X + 168)) $((Y + 659)) click 1
        # One playback: the recording's length from the press. A list of one
        # recording starts it again at its end, so the count stops here.
        sleep "$seconds"
        end=$(cpu_of "$viewer_pid")
        wall=$(awk -v a="$pressed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
        kill "$viewer_pid"
        wait "$viewer_pid" 2>/dev/null || true
        viewer_pid=""
        awk -v r="$run" -v v="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
            -v m="$mpv_cpu" -v w="$wall" 'BEGIN {
                printf "run %d: viewer %.2f s CPU (over %s s from play), mpv %.2f s CPU, ratio %.2f\n",
                       r, v, w, m, v / m }' | tee -a "$work/runs.txt"
    done
    awk '{ print $NF }' "$work/runs.txt" | sort -n | awk '{ r[NR] = $1 } END {
        printf "median ratio viewer / mpv: %.2f over %d runs\n", r[int((NR + 1) / 2)], NR }'
    exit 0
fi

bin=${1:?BIN_DIR}
recording=${2:?RECORDING}
runs=${3:-3}
for tool in xvfb-run xdotool mpv ffprobe; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps.sh)"; exit 1; }
done
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$recording" | cut -d. -f1)
work=$(mktemp -d)
camera_pid=""
cleanup() {
    [ -n "$camera_pid" ] && kill "$camera_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# An idle camera, so the viewer's start-up check asks nothing.
"$bin/qirano-camera-emu" --storage "$(dirname "$recording")" --socket "$work/camera.sock" \
    >"$work/camera.log" 2>&1 &
camera_pid=$!
for _ in $(seq 50); do [ -S "$work/camera.sock" ] && break; sleep 0.1; done
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime QIRANO_CAMERA=unix:$work/camera.sock
echo "$(basename "$recording"): ${seconds} s, $runs runs on one X server"
timeout $((runs * (seconds * 2 + 90))) xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$0" --on-display "$work" "$bin" "$recording" "$runs" "$seconds"
