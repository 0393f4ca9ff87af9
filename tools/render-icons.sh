#!/usr/bin/env bash
# Renders the viewer's PNG icons from its SVG (needs rsvg-convert, from
# librsvg2-bin). The PNGs are kept in the tree so builds need no renderer.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" com.orvalentis.QiranoViewer.svg -o "qirano-$size.png"
done
