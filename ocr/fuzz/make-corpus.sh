#!/usr/bin/env bash
# Writes the seed corpora with ImageMagick: one tiny image per format the
# decoder reads (and the variants its header checks treat apart), and a few
# byte strings for the hit target. The files are committed; run this again
# only to change them.
set -euo pipefail
cd "$(dirname "$0")/corpus"

input=ocr_input_fuzz
mkdir -p "$input" ocr_hits_fuzz
rm -f "$input"/* ocr_hits_fuzz/*

# A 16 x 8 picture with a dark stroke, small enough to keep each seed at a
# few hundred bytes.
picture=(-size 16x8 xc:white -fill black -draw "rectangle 3,2 12,5" -depth 8 -strip)
convert "${picture[@]}" -colors 2 "$input/grey.png"
convert "${picture[@]}" -alpha set -channel A -evaluate set 50% "$input/alpha.png"
convert "${picture[@]}" -quality 50 "$input/baseline.jpg"
convert "${picture[@]}" -quality 50 -interlace JPEG "$input/progressive.jpg"
convert "${picture[@]}" "$input/one-frame.gif"
convert "${picture[@]}" \( -size 16x8 xc:black \) -delay 10 "$input/two-frames.gif"
convert "${picture[@]}" -type truecolor "BMP3:$input/v3.bmp"
convert "${picture[@]}" -colors 2 "BMP2:$input/os2.bmp"
convert "${picture[@]}" -compress none "$input/plain.tif"
convert "${picture[@]}" -compress lzw -orient RightTop "$input/rotated.tif"
convert "${picture[@]}" -compress none "$input/plain.pgm"
convert "${picture[@]}" "$input/raw.pgm"
convert "${picture[@]}" -type truecolor "$input/raw.ppm"
convert "${picture[@]}" -monochrome "$input/mono.pbm"
convert "${picture[@]}" -quality 50 "$input/lossy.webp"
printf 'not an image at all\n' >"$input/text"

# The hit target reads sizes, then observations: kind, box, candidates
# (texts and confidences), from whatever bytes it is given.
printf '\x10\x00\x08\x00\x03\x01\x3f\x40\x00\x00\x00\x00\x00\x00\x02  Total \n\x00\x00\x80\x3f' \
  >ocr_hits_fuzz/one-line
printf '\x20\x03\xf4\x01\x05\x01\x00\x00\x00\x00\x00\x00\xf0\x7f\x01\xe6\x80\xbb\xe8\xae\xa1 /\\"\x00\x00\xc0\x7f' \
  >ocr_hits_fuzz/non-finite
head -c 200 /dev/urandom >ocr_hits_fuzz/random
