#!/usr/bin/env bash
# Runs each helper's demo on its bundled samples, then the Node.js host
# module's demo, which drives both.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
for demo in ocr/demo/demo.sh speech/demo/demo.sh; do
  [[ -x "$demo" ]] && "$demo" "$build"
done
echo
echo "== the Node.js host module (hosts/node) driving both helpers"
node hosts/node/demo.js "$build"
