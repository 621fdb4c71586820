#!/usr/bin/env bash
# The OCR screenshot bench: draws interface pages from real text with headless
# Chromium, GTK 3 windows under Xvfb and small one-line pictures, runs
# tarnwick-ocr and the tesseract command line (same three languages) on each,
# alternating, and prints accuracy, speed and memory per kind and group of
# pages, and the targets. Takes several minutes. Options after BUILD_DIR go to
# bench.py (--help lists them; e.g. --ocr new=PATH to measure another binary).
#   usage: ocr/bench/bench.sh BUILD_DIR [OPTION]...
set -euo pipefail
build=${1:-build}
shift || true
exec python3 "$(dirname "$0")/bench.py" --build "$build" "$@"
