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

# A bookshop's receipt on a 560 × 760 page in INK, then ImageMagick's options AFTER (turned, faded):
# draw_turned NAME INK AFTER...
books='HARBOUR BOOKS\n\n12/03/2024\nMAP 12.50\nGUIDE 20.00\nTOTAL 32.50 GBP\nCASH 40.00\nCHANGE 7.50'
draw_turned() {
  local name=$1 ink=$2
  shift 2
  convert -seed 7 -size 560x760 xc:white -font DejaVu-Sans-Mono -pointsize 30 -fill "$ink" -annotate +40+60 "$books" \
    "$@" -colorspace Gray "$out/$name.tmp.png"
  mv -f "$out/$name.tmp.png" "$out/$name"
}
draw_turned books-upright.png black
draw_turned books-right.png black -rotate 90
draw_turned books-left.png black -rotate 270
draw_turned books-upside-down.png black -rotate 180
draw_turned books-faded-thermal.png gray55 +level 30%,85% -attenuate 0.3 +noise Impulse -rotate 270
# The bakery's receipt on such a page, on its side: the strip read to turn it names its language.
convert -size 560x760 xc:white -font DejaVu-Sans-Mono -pointsize 30 -fill black -annotate +40+150 \
  'Bäckerei Müller\nGrüner Weg 3\n\n05.03.2024\nBrötchen 2,40\nSUMME EUR 2,40\nGegeben Bar 5,00\nMwSt 7% 2,24 0,16' \
  -rotate 270 -colorspace Gray "$out/baeckerei-left.tmp.png"
mv -f "$out/baeckerei-left.tmp.png" "$out/baeckerei-left.png"

# The bookshop's receipt as a fax or office scanner's 1-bit page: raw CCITT streams for the tests'
# PDF files (Debian's ImageMagick may not write PDF itself). Group 4 with the ink as black runs, as
# writers mostly do, and with the ink as white runs (for /BlackIs1 or a /Decode of [1 0]); Group 3
# one-dimensional with end-of-line codes, which the fax coder writes 1728 pixels wide.
convert "$out/books-upright.png" -monochrome "group4:$out/books.g4.tmp"
mv -f "$out/books.g4.tmp" "$out/books.g4"
convert "$out/books-upright.png" -monochrome -negate "group4:$out/books-negated.g4.tmp"
mv -f "$out/books-negated.g4.tmp" "$out/books-negated.g4"
convert "$out/books-upright.png" -monochrome -background white -extent 1728x760 "fax:$out/books.g3.tmp"
mv -f "$out/books.g3.tmp" "$out/books.g3"

# Phone photos as an iPhone saves them, with Debian's heif-enc (libheif-examples, a test package):
# the deli's receipt as HEIC from colour pixels (YCbCr 4:2:0, 8 bits), and from 16-bit ones at 10
# bits; the bookshop's grey, with its pixels turned to the left and its EXIF orientation (6: turn
# right to show) made into the HEIC's own transform, the EXIF kept beside it.
# heic NAME SOURCE [heif-enc options...]
heic() {
  heif-enc -q 90 "${@:3}" -o "$out/$1.tmp.heic" "$2" >/dev/null
  mv -f "$out/$1.tmp.heic" "$out/$1"
}
convert "$out/corner-deli.png" PNG24:"$out/corner-deli-colour.tmp.png"
heic corner-deli.heic "$out/corner-deli-colour.tmp.png"
convert "$out/corner-deli.png" PNG48:"$out/corner-deli-deep.tmp.png"
heic corner-deli-10bit.heic "$out/corner-deli-deep.tmp.png" -b 10
rm -f "$out/corner-deli-colour.tmp.png" "$out/corner-deli-deep.tmp.png"
# A JPEG's EXIF segment (APP1) holding only the orientation tag (0x0112, a short, 6), after its SOI.
# Its directory ends the segment, without the next one's offset: heif-enc's reader wants it last.
convert "$out/books-left.png" "$out/books-left.tmp.jpg"
{
  head -c 2 "$out/books-left.tmp.jpg"
  printf '\xFF\xE1\x00\x1EExif\x00\x00MM\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00'
  tail -c +3 "$out/books-left.tmp.jpg"
} >"$out/books-left-exif.tmp.jpg"
heic books-turned.heic "$out/books-left-exif.tmp.jpg"
rm -f "$out/books-left.tmp.jpg" "$out/books-left-exif.tmp.jpg"
