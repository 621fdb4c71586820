#!/usr/bin/env bash
# Runs each helper's benchmark and prints its figures.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
for bench in ocr/bench/bench.sh speech/bench/bench.sh; do
  [[ -x "$bench" ]] && "$bench" "$build"
done
