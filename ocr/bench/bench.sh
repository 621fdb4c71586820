#!/usr/bin/env bash
# Compares tarnwick-ocr with the tesseract command line given the same three
# languages, sample by sample and run by run alternating, and prints the
# median wall times, their ratio and each peak RSS (/usr/bin/time %M).
# Target: a ratio of at most 1.00 on every sample.
#   usage: ocr/bench/bench.sh BUILD_DIR [REPETITIONS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
repetitions=${2:-7}
ocr="$build/ocr/tarnwick-ocr"
samples="$(cd "$(dirname "$0")/../samples" && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs the command once; appends its wall time in ms to $1.ms and its peak
# RSS in KB to $1.kb.
measure() {
  local record=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000)) >>"$record.ms"
  cat "$tmp/rss" >>"$record.kb"
}

median() { sort -n "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "tarnwick-ocr vs tesseract -l chi_sim+chi_tra+eng, median of $repetitions alternating runs, $(nproc) cores"
printf '%-24s %10s %10s %7s %11s %11s\n' sample "ours ms" "cli ms" ratio "ours RSS" "cli RSS"
worst=0
for image in "$samples"/*.png; do
  [[ "$image" == *.annotated.png ]] && continue
  name=$(basename "$image")
  rm -f "$tmp"/ours.* "$tmp"/cli.*
  "$ocr" "$image" >/dev/null  # warm the page cache for both
  for ((i = 0; i < repetitions; i++)); do
    measure "$tmp/ours" "$ocr" "$image"
    measure "$tmp/cli" tesseract "$image" stdout -l chi_sim+chi_tra+eng
  done
  ours=$(median "$tmp/ours.ms")
  cli=$(median "$tmp/cli.ms")
  ratio=$(awk -v a="$ours" -v b="$cli" 'BEGIN {printf "%.2f", a / b}')
  printf '%-24s %10s %10s %7s %8s KB %8s KB\n' "$name" "$ours" "$cli" "$ratio" \
    "$(median "$tmp/ours.kb")" "$(median "$tmp/cli.kb")"
  worst=$(awk -v a="$ratio" -v b="$worst" 'BEGIN {print (a > b) ? a : b}')
done
echo "worst ratio: $worst (target: at most 1.00)"
