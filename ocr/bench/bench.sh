#!/usr/bin/env bash
# The OCR screenshot bench: draws interface pages from real text with headless
# Chromium, runs tarnwick-ocr and the tesseract command line (same three
# languages) on each, alternating, and prints accuracy, speed and memory per
# group of pages. Takes a few minutes. Options after BUILD_DIR go to bench.py
# (--help lists them; e.g. --ocr new=PATH to measure another binary).
#   usage: ocr/bench/bench.sh BUILD_DIR [OPTION]...
set -euo pipefail
build=${1:-build}
shift || true
exec python3 "$(dirname "$0")/bench.py" --build "$build" "$@"
