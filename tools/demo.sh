#!/usr/bin/env bash
# Runs each helper's demo on its bundled samples.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
for demo in ocr/demo/demo.sh speech/demo/demo.sh; do
  [[ -x "$demo" ]] && "$demo" "$build"
done
