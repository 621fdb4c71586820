#!/usr/bin/env bash
# Soaks each helper: hundreds of back-to-back runs, scripted and real, with
# faults injected, and prints one table with a row per helper and mode. Each
# helper's soak script (ocr/soak/soak.sh, speech/soak/soak.sh) prints its
# rows in these columns; every count but runs and faults is expected to be
# zero, and the script exits 1 when one is not.
#   usage: tools/soak.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-300}
cd "$(dirname "$0")/.."
printf '%-32s %6s %7s %8s %6s %8s %6s %6s %9s\n' \
  "helper: mode" runs faults crashes hangs partial wrong leaks "peak MB"
status=0
for soak in ocr/soak/soak.sh speech/soak/soak.sh; do
  if [[ -x "$soak" ]]; then "$soak" "$build" "$runs" || status=1; fi
done
echo "peak MB: the largest peak RSS of one run in that mode; leaks: descriptors of the soak," \
  "processes left behind, a run's peak RSS growing over the first run of the same case"
exit $status
