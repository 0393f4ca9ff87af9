#!/usr/bin/env bash
# Checks the program as a user gets it: the install tree of build/ in a fresh
# prefix (files in place, run paths that resolve, nothing reaching back into
# the build tree, desktop and AppStream files that validate), then, as root,
# the Debian package: installed with apt-get, run, removed without a trace.
# Prints "install: N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
passed=0 failed=0
hidden=""
camera_pid=""
cleanup() {
    [ -n "$camera_pid" ] && kill "$camera_pid" 2>/dev/null
    [ -n "$hidden" ] && mv "$hidden" "$build/bin"
    rm -rf "$work"
}
trap cleanup EXIT
check() {  # description, command...
    local what=$1
    shift
    if "$@" >"$work/last.log" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
        sed 's/^/    /' "$work/last.log" | tail -n 20
    fi
}
sample=$(ls "$build"/samples/evt_*.mp4 | head -n 1)
cp "$sample" "$work/"
sample=$work/$(basename "$sample")

# Runs the installed programs of PREFIX: versions, a recording's metadata, and
# the viewer's window on a virtual display against the installed emulated camera.
run_installed() {  # prefix
    local p=$1
    check "$p: qirano-cli --version" bash -c "'$p/bin/qirano-cli' --version | grep -qx '[0-9.]*'"
    check "$p: qirano-viewer --version without a display" \
        env -u DISPLAY -u WAYLAND_DISPLAY "$p/bin/qirano-viewer" --version
    check "$p: qirano-camera-emu --help" "$p/bin/qirano-camera-emu" --help
    check "$p: qirano-cli info" bash -c "'$p/bin/qirano-cli' info '$sample' | grep -q '\"gps\"'"
    check "$p: the private player library plays a recording" bash -c \
        "cd / && ORVAPLAYER_AO=null timeout 60 '$p/bin/qirano-cli' play '$sample' | grep -q '^end '"
    mkdir -p "$work/storage" && cp "$sample" "$work/storage/"
    "$p/bin/qirano-camera-emu" --storage "$work/storage" --socket "$work/cam.sock" &
    camera_pid=$!
    for _ in $(seq 50); do [ -S "$work/cam.sock" ] && break; sleep 0.1; done
    check "$p: the viewer opens its window" bash -c "QIRANO_CAMERA='unix:$work/cam.sock' \
        QIRANO_READY_EXIT=1 XDG_RUNTIME_DIR='$work' HOME='$work' LANG=ko_KR.UTF-8 \
        timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' '$p/bin/qirano-viewer' '$sample' \
        2>&1 | grep -q '^ready '"
    kill "$camera_pid" 2>/dev/null
    wait "$camera_pid" 2>/dev/null
    camera_pid=""
    rm -f "$work/cam.sock"
}

echo "=== install tree"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
id=com.orvalentis.QiranoViewer
for f in bin/qirano-viewer bin/qirano-cli bin/qirano-camera-emu lib/qirano/liborvaplayer.so \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
    lib/udev/rules.d/70-qirano-camera.rules share/man/man1/qirano-cli.1 \
    share/man/man1/qirano-viewer.1 share/man/man1/qirano-camera-emu.1; do
    check "installed $f" test -s "$prefix/$f"
done
check "the player library is not on the system library path" \
    bash -c "! ls '$prefix'/lib/*.so* 2>/dev/null | grep -q ."
for exe in qirano-viewer qirano-cli qirano-camera-emu; do
    check "$exe: run path is \$ORIGIN/../lib/qirano" \
        bash -c "readelf -d '$prefix/bin/$exe' | grep -E 'R(UN)?PATH' | grep -qF '[\$ORIGIN/../lib/qirano]'"
    check "$exe: every library resolves" bash -c "! ldd '$prefix/bin/$exe' | grep -q 'not found'"
done
check "no installed file names the build tree" \
    bash -c "! grep -rlF '$build/bin' '$prefix/bin' '$prefix/lib/qirano' '$prefix/share'"
check "desktop entry validates" desktop-file-validate "$prefix/share/applications/$id.desktop"
check "AppStream metadata validates" appstreamcli validate --no-net \
    "$prefix/share/metainfo/$id.metainfo.xml"
check "man pages format" bash -c "for m in '$prefix'/share/man/man1/*.1; do
    man -l -Tutf8 \"\$m\" 2>&1 >/dev/null | grep . && exit 1; done; true"
# Moved elsewhere and with the build tree's programs out of reach, the install still works.
mv "$prefix" "$work/moved"
mv "$build/bin" "$build/bin.hidden" && hidden=$build/bin.hidden
run_installed "$work/moved"
mv "$hidden" "$build/bin" && hidden=""

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "=== Debian package"
    rm -f "$build"/qirano-viewer_*.deb
    (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; }
    deb=$(ls "$build"/qirano-viewer_*.deb 2>/dev/null | head -n 1)
    check "cpack made a package" test -n "$deb"
    if [ -n "$deb" ]; then
        check "the package depends on the player core, Leaflet and the Korean fonts" \
            bash -c "dpkg-deb -f '$deb' Depends | grep -q libmpv && dpkg-deb -f '$deb' Depends | grep -q libjs-leaflet && dpkg-deb -f '$deb' Depends | grep -q fonts-nanum"
        check "apt-get installs the package" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq "$deb"
        dpkg -L qirano-viewer >"$work/files" 2>/dev/null
        check "the package installs into /usr" grep -qx /usr/bin/qirano-viewer "$work/files"
        run_installed /usr
        check "apt-get removes the package" env DEBIAN_FRONTEND=noninteractive \
            apt-get purge -y -qq qirano-viewer
        check "nothing of the package is left" bash -c "while read -r f; do
            [ -d \"\$f\" ] || [ ! -e \"\$f\" ] || { echo \"left: \$f\"; exit 1; }; done <'$work/files'"
    fi
fi
echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
