#!/usr/bin/env bash
# Draws the page's sample artwork: the two template icons (SVG) and the five
# sample images under public/dev-assets/ that a configuration may name
# (logo, two media-link icons, background, install banner).
# Needs ImageMagick's `convert` and the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
pub=public
dev=$pub/dev-assets
mkdir -p "$dev"
FONT_BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
strip=(-strip -define png:exclude-chunks=date,time)

# Page icon, about 32 x 32: a gold "V" on a dark round badge.
cat > "$pub/favicon.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffe08a"/>
      <stop offset="1" stop-color="#e0a526"/>
    </linearGradient>
  </defs>
  <circle cx="16" cy="16" r="15" fill="#1d1f2b" stroke="#8c8fa3" stroke-width="1.5"/>
  <path d="M8 9h4.2L16 19.5 19.8 9H24l-6.2 15h-3.6z" fill="url(#g)"/>
</svg>
SVG

# Emblem, 206 x 231: a shield with the same mark.
cat > "$pub/emblem.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="206" height="231" viewBox="0 0 206 231">
  <defs>
    <linearGradient id="s" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3a3f5c"/>
      <stop offset="1" stop-color="#161826"/>
    </linearGradient>
    <linearGradient id="v" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffe7a3"/>
      <stop offset="1" stop-color="#d99a1e"/>
    </linearGradient>
  </defs>
  <path d="M103 4 198 38v70c0 58-40 98-95 119C48 206 8 166 8 108V38z" fill="url(#s)" stroke="#b9bccb" stroke-width="6"/>
  <path d="M52 62h26l25 72 25-72h26l-39 104h-24z" fill="url(#v)"/>
</svg>
SVG

# Logo, 204 x 80: the game's word mark on transparency.
convert -size 204x80 xc:none \
  -fill '#00000066' -draw "roundrectangle 2,6 202,74 16,16" \
  -font "$FONT_BOLD" -pointsize 33 -fill '#f6c24a' -stroke '#7a4f0a' -strokewidth 1.5 \
  -gravity center -annotate +0-6 'VELMORA' \
  -stroke none -pointsize 11 -fill '#e9e3d3' -annotate +0+24 'CHRONICLES OF THE TIDE' \
  "${strip[@]}" "PNG32:$dev/logo.png"

# Media-link icons, 258 x 258: white symbols on transparency.
convert -size 258x258 xc:none -stroke white -strokewidth 16 -fill none \
  -draw "roundrectangle 29,64 229,194 18,18" \
  -draw "polyline 37,74 129,146 221,74" \
  "${strip[@]}" "PNG32:$dev/icon-email.png"
convert -size 258x258 xc:none -fill white \
  -draw "roundrectangle 24,40 234,180 46,46" \
  -draw "polygon 70,170 60,228 130,176" \
  -fill none -stroke '#1b1d2a' -strokewidth 0 \
  -fill '#1b1d2a' -draw "circle 84,110 84,126" -draw "circle 129,110 129,126" -draw "circle 174,110 174,126" \
  "${strip[@]}" "PNG32:$dev/icon-qq.png"

# Background, 1920 x 951: a dusk sky over dark hills with a glowing horizon.
convert -size 1920x951 gradient:'#26305a-#e38a4a' \
  \( -size 1920x951 radial-gradient:'#ffd48a-none' -geometry +0+0 \) -compose Screen -composite \
  -fill '#1d2136' -draw "path 'M0,700 C300,560 520,640 760,600 C1000,560 1200,470 1460,560 C1650,620 1800,580 1920,540 L1920,951 L0,951 Z'" \
  -fill '#12141f' -draw "path 'M0,820 C260,720 540,800 860,760 C1180,720 1420,690 1700,760 C1800,785 1870,770 1920,750 L1920,951 L0,951 Z'" \
  -fill '#fff4d6' -draw "circle 1380,420 1380,372" \
  -quality 82 -sampling-factor 4:2:0 -interlace JPEG -strip "$dev/background.jpg"

# Install banner, 384 x 441: a tall poster with the emblem colours.
convert -size 384x441 gradient:'#2d3560-#0f111b' \
  -fill '#f6c24a' -draw "polygon 192,60 300,100 300,210 192,300 84,210 84,100" \
  -fill '#1d2136' -draw "polygon 192,84 280,116 280,200 192,272 104,200 104,116" \
  -fill '#f6c24a' -draw "polygon 140,128 164,128 192,204 220,128 244,128 204,236 180,236" \
  -font "$FONT_BOLD" -pointsize 34 -fill '#f3ead6' -gravity south -annotate +0+70 'VELMORA' \
  -pointsize 13 -fill '#c9c3b3' -annotate +0+48 'A NEW VOYAGE BEGINS' \
  "${strip[@]}" "PNG32:$dev/install-banner.png"

identify "$dev"/*
