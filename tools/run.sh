#!/usr/bin/env bash
# Builds the project and runs the viewer on its embedded default: the emulated
# camera holding the sample recordings, and the viewer with a sample of every
# kind in its list. Without a display (no DISPLAY or WAYLAND_DISPLAY) it runs
# the same under a virtual X server (xvfb-run) and saves a screenshot instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
samples=$root/build/samples
bin=$root/build/bin
if [ ! -x "$bin/qirano-viewer" ]; then
    echo "The build produced no viewer (is QIRANO_WITH_QT off?)."
    exit 1
fi

# The emulated camera, serving the sample recordings as its storage.
work=$(mktemp -d)
camera_pid=""
cleanup() {
    [ -n "$camera_pid" ] && kill "$camera_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$bin/qirano-camera-emu" --storage "$samples" --socket "$work/camera.sock" &
camera_pid=$!
for _ in $(seq 50); do [ -S "$work/camera.sock" ] && break; sleep 0.1; done
export QIRANO_CAMERA=unix:$work/camera.sock

# One recording of every kind, plus the long one.
list=()
for kind in inf evt man pak moe imp; do
    for f in "$samples/${kind}_"*.mp4; do [ -f "$f" ] && list+=("$f"); done
done

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$bin/qirano-viewer" "${list[@]}"
else
    # No display here: show the viewer on a virtual X server and keep a picture.
    echo "No display: running the viewer under xvfb-run for 8 seconds."
    shot=$root/build/screenshots/run.png
    mkdir -p "$(dirname "$shot")"
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        "$0" "${@:2}" & viewer=$!
        sleep 8
        import -window root "$1" 2>/dev/null || true
        kill $viewer' "$bin/qirano-viewer" "$shot" "${list[@]}"
    echo "Screenshot: $shot (under a real display the viewer stays open)."
fi
