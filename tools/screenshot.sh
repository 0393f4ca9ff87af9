#!/usr/bin/env bash
# Plays a generated recording in the viewer's window under a virtual X server
# and saves what the window shows: build/screenshots/viewer-96dpi.png and,
# with the screen scaled as at 120 DPI, viewer-120dpi.png.
# Needs a build (tools/run.sh or cmake --build build) and xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${QIRANO_BUILD:-build}
out=$build/screenshots
mkdir -p "$out"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
shot() {  # name, extra environment
    local name=$1
    shift
    env "$@" QT_QPA_PLATFORM=xcb QIRANO_SCREENSHOT="$out/$name" \
        xvfb-run -a -s "-screen 0 1600x1200x24" \
        "$build/bin/window_tests" --gtest_filter=Playback.ReadoutsFollowTheRecordingsGps \
        >"$out/$name.log" 2>&1 || { tail -n 20 "$out/$name.log"; return 1; }
    echo "$out/$name"
}
shot viewer-96dpi.png QT_SCALE_FACTOR=1
shot viewer-120dpi.png QT_SCALE_FACTOR=1.25
