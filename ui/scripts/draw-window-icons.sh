#!/usr/bin/env bash
# Draws the three window-button icons (34 x 34 PNG with transparency): a dark
# round button with a metallic rim and a light cream symbol. Each is drawn at
# four times the size and scaled down, which gives smooth edges.
# Needs ImageMagick's `convert`. Output: src/assets/icons/win-{settings,minimize,close}.png
set -euo pipefail
cd "$(dirname "$0")/.."
out=src/assets/icons
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

S=136           # drawing size (4 x 34)
C=68            # centre
CREAM='#f5ecd7'

# The button: a rim lit from above, a darker inset face with a soft centre glow.
convert -size ${S}x${S} gradient:'#f4f4f6-#3c3d42' \
  \( -size ${S}x${S} xc:black -fill white -draw "circle $C,$C $C,3" \) \
  -alpha off -compose CopyOpacity -composite "$tmp/rim.png"
convert -size ${S}x${S} gradient:'#2a2b30-#8a8b92' \
  \( -size ${S}x${S} xc:black -fill white -draw "circle $C,$C $C,9" \) \
  -alpha off -compose CopyOpacity -composite "$tmp/groove.png"
convert -size 112x112 radial-gradient:'#3b3c44-#131317' \
  \( -size 112x112 xc:black -fill white -draw "circle 56,56 56,1" \) \
  -alpha off -compose CopyOpacity -composite "$tmp/face.png"
convert "$tmp/rim.png" "$tmp/groove.png" -compose Over -composite \
  "$tmp/face.png" -geometry +12+12 -compose Over -composite "$tmp/button.png"

# Symbols, each on a transparent layer.
convert -size ${S}x${S} xc:none -fill "$CREAM" \
  -draw "translate $C,$C circle 0,0 0,23" \
  -draw "translate $C,$C rotate 0 roundrectangle -6,-33 6,33 3,3" \
  -draw "translate $C,$C rotate 45 roundrectangle -6,-33 6,33 3,3" \
  -draw "translate $C,$C rotate 90 roundrectangle -6,-33 6,33 3,3" \
  -draw "translate $C,$C rotate 135 roundrectangle -6,-33 6,33 3,3" \
  \( -size ${S}x${S} xc:none -fill black -draw "circle $C,$C $C,$((C - 10))" \) \
  -compose DstOut -composite "$tmp/gear.png"
convert -size ${S}x${S} xc:none -fill "$CREAM" \
  -draw "roundrectangle 42,62 94,74 6,6" "$tmp/dash.png"
convert -size ${S}x${S} xc:none -fill "$CREAM" \
  -draw "translate $C,$C rotate 45 roundrectangle -28,-6 28,6 6,6" \
  -draw "translate $C,$C rotate -45 roundrectangle -28,-6 28,6 6,6" "$tmp/cross.png"

draw() { # symbol, output name
  convert "$tmp/button.png" "$tmp/$1.png" -compose Over -composite \
    -filter Lanczos -resize 34x34 -strip \
    -define png:exclude-chunks=date,time -define png:color-type=6 \
    "PNG32:$out/$2"
}
draw gear win-settings.png
draw dash win-minimize.png
draw cross win-close.png
identify "$out"/win-*.png
