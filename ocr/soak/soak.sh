#!/usr/bin/env bash
# The OCR helper's rows of the soak table (tools/soak.sh prints the header).
#   usage: ocr/soak/soak.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-300}
here="$(cd "$(dirname "$0")" && pwd)"
exec "$build/ocr/ocr_soak" "$build/ocr/tarnwick-ocr-scripted" "$build/ocr/tarnwick-ocr" \
  "$here/../samples" "$runs"
