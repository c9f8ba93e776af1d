#!/usr/bin/env bash
# Draws the receipts the scan's tests read, with ImageMagick and DejaVu Sans Mono (test packages),
# into OUT_DIR: on the build machine, so that the Windows tests under Wine read the same pictures.
#   draw_receipts.sh OUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"

# draw NAME TEXT: TEXT as ImageMagick's annotation (\n starts a line) on a white 900 × 700 page.
draw() {
  convert -size 900x700 xc:white -font DejaVu-Sans-Mono -pointsize 30 -fill black -annotate +40+60 "$2" \
    -colorspace Gray "$out/$1.tmp.${1##*.}"
  mv -f "$out/$1.tmp.${1##*.}" "$out/$1"
}

deli='CORNER DELI\n\n04/02/2024\nSANDWICH 7.50\nSODA 1.50\nTOTAL $9.00\nCASH 10.00\nCHANGE 1.00'
draw corner-deli.png "$deli"
draw corner-deli.jpg "$deli"
draw baeckerei.png 'Bäckerei Müller\nGrüner Weg 3\n\n05.03.2024\nBrötchen 2,40\nSUMME EUR 2,40\nGegeben Bar 5,00\nMwSt 7% 2,24 0,16'
