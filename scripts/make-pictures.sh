#!/usr/bin/env bash
# Draws the program's own pictures: the main window's side picture (a colour JPEG of
# 165 x 311) and the program icon (32 x 32). The results are committed; run this only to
# change them. Needs ImageMagick (apt-get install imagemagick) and fonts-liberation.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf

# A stack of three database discs on a night-blue to teal sky, with an arrow circling back
# to them for backup and restore.
# An elliptic arc (cx cy rx ry from-degrees to-degrees) as short line segments; this
# ImageMagick closes a polyline, which would draw the chord too.
arc() {
  awk -v cx="$1" -v cy="$2" -v rx="$3" -v ry="$4" -v a="$5" -v b="$6" 'BEGIN {
    r = 3.14159265 / 180
    for (d = a; d + 5 <= b; d += 5)
      printf "line %d,%d %d,%d ", cx + rx * cos(d * r), cy + ry * sin(d * r),
        cx + rx * cos((d + 5) * r), cy + ry * sin((d + 5) * r) }'
}
discs=()
for cy in 202 176 150; do
  discs+=(-fill '#dfeef5' -stroke '#9cc3d6' -strokewidth 1
    -draw "rectangle 42,$cy 122,$((cy + 18))" -draw "ellipse 82,$((cy + 18)) 40,10 0,180"
    -fill '#f4fbff' -draw "ellipse 82,$cy 40,10 0,360")
done
convert -size 165x311 gradient:'#17325f'-'#1f8a94' \
  -fill '#ffffff22' -stroke none -draw 'circle 140,40 190,40' \
  -fill '#ffffff14' -draw 'circle 20,290 80,290' \
  "${discs[@]}" \
  -fill none -stroke '#ffd166' -strokewidth 4 -draw "$(arc 82 188 60 70 190 345)" \
  -fill '#ffd166' -stroke none -draw 'polygon 131,166 150,164 143,182' \
  -font "$font" -pointsize 26 -fill white -gravity north -annotate +0+42 Corvan \
  -pointsize 11 -fill '#cfe8ee' -annotate +0+76 'SQL Server backup' \
  -gravity south -pointsize 10 -annotate +0+18 'backup / restore' \
  -quality 90 -sampling-factor 4:2:0 console/res/Image1.jpg

# The icon: one disc with the arrow, readable at 32 x 32.
convert -size 32x32 xc:none \
  -fill '#1f5f8a' -stroke none -draw 'roundrectangle 0,0 31,31 6,6' \
  -fill '#dfeef5' -draw 'rectangle 8,11 24,22' -draw 'ellipse 16,22 8,3 0,180' \
  -fill '#f4fbff' -draw 'ellipse 16,11 8,3 0,360' \
  -fill none -stroke '#ffd166' -strokewidth 2 -draw "$(arc 16 16 11 11 195 345)" \
  app/res/MAINICON.png
