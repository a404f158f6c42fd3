#!/usr/bin/env bash
# Draws icon.ico: a sheet of paper with printed lines and a green check mark, drawn
# at 256 x 256 from plain shapes and stored at 256, 48, 32 and 16 pixels.
# Needs ImageMagick's convert. Run it again after changing a shape and commit the result.
set -euo pipefail
cd "$(dirname "$0")"

paper='#ffffff'
edge='#37474f'
ink='#90a4ae'
check='#2e7d32'

convert -size 256x256 xc:none \
  -stroke "$edge" -strokewidth 10 -fill "$paper" \
  -draw "polygon 40,16 160,16 216,72 216,240 40,240" \
  -fill "$ink" -stroke none \
  -draw "rectangle 72,64 140,78" \
  -draw "rectangle 72,100 184,114" \
  -draw "rectangle 72,136 184,150" \
  -fill "$paper" -stroke "$edge" -strokewidth 10 -draw "polygon 160,16 160,72 216,72" \
  -fill "$check" -stroke "$paper" -strokewidth 8 -draw "circle 184,196 184,132" \
  -fill none -stroke "$paper" -strokewidth 20 -draw "stroke-linecap round stroke-linejoin round polyline 150,196 176,222 220,170" \
  -depth 8 -strip -define png:exclude-chunks=date,time \
  -define icon:auto-resize=256,48,32,16 \
  icon.ico
