#!/usr/bin/env bash
# Renders the committed hicolor PNGs from corvantis.svg (needs rsvg-convert, Debian librsvg2-bin).
# Run it after changing the SVG and commit the PNGs it writes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$here/corvantis-$size.png" "$here/corvantis.svg"
done
