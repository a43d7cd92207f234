#!/bin/sh
# Draws the images compiled into tokenprompt; run by hand, then commit the PNGs in src/img/.
# Needs ImageMagick 6 (convert), python3, the DejaVu fonts, g++ and Qt 5's or Qt 6's Gui headers.
#   tools/images/draw_images.sh [output directory, default src/img]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../../src/img"}
font=${FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The token, 433 x 428 on a transparent background: a display window above the keys C, up,
# down and OK. The transaction view shows a 111-pixel strip through its middle, so the display window
# sits at the centre of the picture. The display shows placeholder
# lines, never figures: a customer must not mistake the picture for the transaction itself.
# Draws it at $1 times that size into confirmTran$2.png; "scale" applies to coordinates, stroke widths and
# text alike, so the drawing at twice the size is the same picture, sharp on a screen of twice the density.
draw_token() {
    S="scale $1,$1"
    convert -size "$((433 * $1))x$((428 * $1))" xc:none \
        -fill '#00000030' -stroke none -draw "$S roundrectangle 82,26 362,414 44,44" \
        -fill '#2f3a48' -stroke '#1b222b' -strokewidth 3 -draw "$S roundrectangle 76,18 356,406 44,44" \
        -fill none -stroke '#4a5a6e' -strokewidth 2 -draw "$S roundrectangle 84,26 348,398 38,38" \
        -fill '#1b222b' -stroke '#4a5a6e' -strokewidth 3 -draw "$S circle 216,64 216,80" \
        -fill none -stroke '#4a5a6e' -strokewidth 2 -draw "$S line 150,112 282,112" \
        -fill '#11161c' -stroke '#11161c' -strokewidth 1 -draw "$S roundrectangle 100,144 332,278 14,14" \
        -fill '#b9d3b0' -stroke '#8fae85' -strokewidth 2 -draw "$S roundrectangle 110,154 322,268 8,8" \
        -fill '#7f9a76' -stroke none \
        -draw "$S roundrectangle 128,176 262,186 4,4" -draw "$S roundrectangle 128,204 302,214 4,4" \
        -fill '#24351f' -font "$font" -pointsize 22 -draw "$S text 126,254 'OK?'" \
        -fill '#1b222b' -stroke '#11161c' -strokewidth 2 \
        -draw "$S circle 126,332 126,358" -draw "$S circle 186,332 186,358" \
        -draw "$S circle 246,332 246,358" -draw "$S circle 306,332 306,358" \
        -fill '#c0392b' -stroke '#e0675a' -strokewidth 2 -draw "$S circle 126,330 126,353" \
        -fill '#5d6d7e' -stroke '#85929e' -draw "$S circle 186,330 186,353" -draw "$S circle 246,330 246,353" \
        -fill '#27ae60' -stroke '#58d68d' -draw "$S circle 306,330 306,353" \
        -fill white -stroke none \
        -draw "$S polygon 186,316 198,338 174,338" -draw "$S polygon 246,344 258,322 234,322" \
        -font "$font" -pointsize 26 -draw "$S text 116,340 'C'" \
        -pointsize 20 -draw "$S text 290,337 'OK'" \
        -depth 8 "PNG32:$work/confirmTran$2.png"
}
draw_token 1 ""
draw_token 2 "@2x"

# The views show the token at fixed sizes and decode it before their first frame, so they get it at
# those sizes, at 1x and @2x, and never scale it at start-up.
# The press-OK prompt's 350 x 340 picture: the drawing scaled as that view once scaled it at run time,
# laid on its white background (derive_token).
if pkg-config --exists Qt5Gui; then qtgui=Qt5Gui; else qtgui=Qt6Gui; fi
# shellcheck disable=SC2046 # pkg-config's flags are separate words
g++ -std=c++17 -O1 -fPIC -o "$work/derive_token" "$here/derive_token.cpp" $(pkg-config --cflags --libs "$qtgui")
QT_QPA_PLATFORM=offscreen "$work/derive_token" "$work/confirmTran.png" "$out/confirmTran_prompt.png" 350 340
QT_QPA_PLATFORM=offscreen "$work/derive_token" "$work/confirmTran@2x.png" "$out/confirmTran_prompt@2x.png" 700 680
# The transaction view's strip, 431 x 111: the rows that its label showed when it centred the whole
# picture vertically. Qt puts the picture's top 159 pixels above the label's, and takes those 159 as
# device pixels of the @2x drawing too (not 318): the strip at @2x starts there, as that view showed it.
convert "$work/confirmTran.png" -crop 431x111+0+159 +repage -depth 8 "PNG32:$out/confirmTran_strip.png"
convert "$work/confirmTran@2x.png" -crop 862x222+0+159 +repage -depth 8 "PNG32:$out/confirmTran_strip@2x.png"
# Unfiltered rows decode in half the instructions.
for picture in confirmTran_prompt confirmTran_prompt@2x confirmTran_strip confirmTran_strip@2x; do
    python3 "$here/unfilter_png.py" "$out/$picture.png"
done

# A plain square logo, 190 x 190 RGBA.
convert -size 190x190 xc:none \
    -fill '#2f3a48' -stroke none -draw 'roundrectangle 5,5 184,184 32,32' \
    -fill none -stroke white -strokewidth 12 -draw 'circle 95,76 95,112' \
    -fill white -stroke none -draw 'rectangle 88,110 102,160' -draw 'rectangle 102,136 122,148' \
    -draw 'rectangle 102,152 116,160' \
    -depth 8 "PNG32:$out/logo.png"

# A blank picture, 396 x 268, 1-bit palette.
convert -size 396x268 xc:white -type Palette -colors 2 \
    -define png:bit-depth=1 -define png:color-type=3 "$out/waitui.png"

# The scroll bars' arrows, 10 x 10 RGBA: the status views' bars are 10 pixels across, and their
# style sheets name these files (resource prefix /images/resource/images/checkout).
arrow() {
    convert -size 10x10 xc:none -fill '#424242' -stroke none -draw "polygon $2" \
        -define png:exclude-chunks=date,time -depth 8 "PNG32:$out/$1.png"
}
arrow up '5,2 9,7 1,7'
arrow down '1,2 9,2 5,7'
arrow left '2,5 7,1 7,9'
arrow right '2,1 2,9 7,5'

identify "$out"/confirmTran_*.png "$out/logo.png" "$out/waitui.png" \
    "$out/up.png" "$out/down.png" "$out/left.png" "$out/right.png"
