#!/usr/bin/env bash
# Renders the hand-drawn SVG pictures to the PNG files the program embeds (Qt reads PNG without extra
# modules). Run after editing an SVG; needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
for f in standard customer logo; do
    convert -background none -density 96 "$f.svg" "PNG32:$f.png"
done
