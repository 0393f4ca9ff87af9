#!/usr/bin/env bash
# The viewer as a user runs it: the real binary on a real X server under a
# Korean desktop locale, with the emulated camera attached. The pointer
# presses play, and the video area must show moving pictures.
#   viewer_plays.sh BIN_DIR RECORDING [SCREENSHOT.png]
# Every wait is bounded; everything started here is ended here.
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
    shift
    work=$1 bin=$2 recording=$3 shot=$4
    viewer_pid=""
    trap '[ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
    fail() {
        echo "FAIL: $*"
        echo "--- viewer output"
        tail -n 30 "$work/viewer.log" || true
        import -window root "$work/failed.png" 2>/dev/null &&
            echo "screen at the failure: $work/failed.png (kept with QIRANO_KEEP=1)"
        exit 1
    }
    grab() {  # file [WxH+X+Y]
        if [ -n "${2:-}" ]; then
            import -window root -crop "$2" +repage "$1"
        else
            import -window root "$1"
        fi
    }
    differing() {  # a b: pixels that differ by more than a little
        compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 >/dev/null | cut -d' ' -f1 || true
    }

    # The desktop's own locale, as a Korean user has it: no C override.
    unset LC_ALL LC_NUMERIC LANGUAGE
    LANG=ko_KR.UTF-8 QT_QPA_PLATFORM=xcb "$bin/qirano-viewer" "$recording" \
        >"$work/viewer.log" 2>&1 &
    viewer_pid=$!

    # The window appears at the splash size and grows to 1020 x 698 after it.
    win=""
    for _ in $(seq 150); do
        kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended at start"
        for id in $(xdotool search --onlyvisible --name '^Qirano PC Viewer$' 2>/dev/null); do
            if xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 1020x698'; then
                win=$id
            fi
        done
        [ -n "$win" ] && break
        sleep 0.2
    done
    [ -n "$win" ] || fail "no 1020 x 698 viewer window within 30 s"
    eval "$(xdotool getwindowgeometry --shell "$win")"  # X Y WIDTH HEIGHT
    video="640x480+$((X + 18))+$((Y + 75))"

    # Wait until the window has been painted and stands still.
    grab "$work/a.png"
    stable=0
    for _ in $(seq 40); do
        sleep 0.25
        grab "$work/b.png"
        if [ "$(differing "$work/a.png" "$work/b.png")" = "0" ]; then
            stable=1
            break
        fi
        mv "$work/b.png" "$work/a.png"
    done
    [ "$stable" = 1 ] || fail "the window never stood still before play"
    grab "$work/before.png" "$video"

    # Play/pause is the 51 x 51 button at (143, 634) of the window.
    xdotool mousemove --sync $((X + 168)) $((Y + 659)) click 1

    changed=0
    for _ in $(seq 60); do
        sleep 0.25
        kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended after play"
        grab "$work/first.png" "$video"
        n=$(differing "$work/before.png" "$work/first.png")
        if [ "${n:-0}" -gt 20000 ]; then
            changed=1
            break
        fi
    done
    [ "$changed" = 1 ] || fail "the video area did not change within 15 s of pressing play"
    # Nothing else opened: a message box carries the same caption.
    boxes=$(xdotool search --onlyvisible --name '^Qirano PC Viewer$' | wc -l)
    [ "$boxes" = 1 ] || fail "$boxes windows named Qirano PC Viewer: a message box is open"
    ! grep -q 'did not start' "$work/viewer.log" || fail "the player core did not start"
    sleep 1
    grab "$work/later.png" "$video"
    moved=$(differing "$work/first.png" "$work/later.png")
    [ "${moved:-0}" -gt 1000 ] || fail "the picture stands still while playing ($moved pixels moved)"

    [ -z "$shot" ] || grab "$shot"
    echo "video area: $n pixels changed after play, $moved moved in one second"
    exit 0
fi

bin=$1
recording=$2
shot=${3:-}
for tool in xvfb-run xdotool import compare; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps.sh)"; exit 1; }
done
locale -a 2>/dev/null | grep -qix 'ko_KR\.utf-\?8' ||
    { echo "FAIL: the ko_KR.UTF-8 locale is missing (tools/install-deps.sh)"; exit 1; }
[ -f "$recording" ] || { echo "FAIL: no recording $recording"; exit 1; }

work=$(mktemp -d)
camera_pid=""
display_pid=""
cleanup() {
    [ -n "$display_pid" ] && kill -- "-$display_pid" 2>/dev/null
    [ -n "$camera_pid" ] && kill "$camera_pid" 2>/dev/null
    wait 2>/dev/null
    if [ "${QIRANO_KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Without a camera the start-up check asks the user to connect one; the
# emulated camera answers as an idle camera does.
"$bin/qirano-camera-emu" --storage "$(dirname "$recording")" --socket "$work/camera.sock" \
    >"$work/camera.log" 2>&1 &
camera_pid=$!
for _ in $(seq 50); do [ -S "$work/camera.sock" ] && break; sleep 0.1; done
[ -S "$work/camera.sock" ] || { echo "FAIL: the emulated camera did not start"; exit 1; }

# Own runtime folder: the viewer's one-instance lock must not meet another run.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime QIRANO_CAMERA=unix:$work/camera.sock
# In its own process group, so that a run cut short takes its X server along.
setsid timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$0" --on-display "$work" "$bin" "$recording" "$shot" &
display_pid=$!
status=0
wait "$display_pid" || status=$?
display_pid=""
[ "$status" -ne 124 ] || echo "FAIL: the run took more than 120 s"
exit "$status"
