#!/usr/bin/env bash
# Runs tarnwick-ocr on every bundled sample, prints its JSON answer, and
# writes NAME.annotated.png beside each sample with every hit's box (red) and
# centre (blue) drawn on it.
#   usage: ocr/demo/demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
ocr="$build/ocr/tarnwick-ocr"
samples="$(cd "$(dirname "$0")/../samples" && pwd)"

# One "x y w h" line per hit. The pattern cannot match inside a text: there
# every quotation mark is escaped.
boxes() {
  grep -oE '"x":-?[0-9]+,"y":-?[0-9]+,"w":[0-9]+,"h":[0-9]+' |
    sed -E 's/"x":(-?[0-9]+),"y":(-?[0-9]+),"w":([0-9]+),"h":([0-9]+)/\1 \2 \3 \4/'
}

annotate() {
  local image=$1 json=$2 out=$3
  local draw=(-fill none -stroke red -strokewidth 2)
  local centres=(-fill blue -stroke none)
  while read -r x y w h; do
    draw+=(-draw "rectangle $((x - w / 2)),$((y - h / 2)) $((x + w - w / 2)),$((y + h - h / 2))")
    centres+=(-draw "circle $x,$y $((x + 3)),$y")
  done < <(boxes <<<"$json")
  convert "$image" "${draw[@]}" "${centres[@]}" "$out"
}

echo "tarnwick-ocr on the bundled samples (annotated copies beside them):"
for image in "$samples"/*.png; do
  [[ "$image" == *.annotated.png ]] && continue
  name=$(basename "$image" .png)
  json=$("$ocr" "$image")
  echo
  echo "== $name.png -> ${image%.png}.annotated.png"
  echo "$json"
  annotate "$image" "$json" "${image%.png}.annotated.png"
done
