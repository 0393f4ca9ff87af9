#!/usr/bin/env bash
# Builds the project and runs it on its embedded default: sample recordings
# made by the generator and, once the viewer exists, the emulated camera.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
samples=build/samples
if [ -x build/bin/qirano-cli ] && ls "$samples"/*.mp4 >/dev/null 2>&1; then
    # The event recording has GPS, an impact and sound; any sample will do.
    first=$samples/evt_20111014_093000.mp4
    [ -f "$first" ] || first=$(ls "$samples"/*.mp4 | head -n 1)
    exec build/bin/qirano-cli play "$first"
fi
echo "Nothing to run yet: the build produced no viewer or command-line player."
