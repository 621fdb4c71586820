#!/usr/bin/env bash
# Builds and runs every libFuzzer target (*_fuzz) of a fuzzing build for a
# bounded time each, starting from its seed corpus (<helper>/fuzz/corpus/<target>/,
# copied so the repository stays as it is), and prints one table: executions,
# seconds and crashes per target. Exits non-zero when any target crashed.
#
#   tools/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail

build=${1:?usage: tools/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)

targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_fuzz\)$/\1/p' | sort)
[[ -n "$targets" ]] || { echo "no *_fuzz targets in $build" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target $targets >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
printf '%-28s %12s %9s %8s\n' target executions seconds crashes
for target in $targets; do
  binary=$(find "$build" -type f -executable -name "$target" | head -n 1)
  corpus="$work/$target/corpus"
  mkdir -p "$corpus" "$work/$target/artifacts"
  seeds=$(find "$root/ocr" "$root/speech" -type d -path "*/fuzz/corpus/$target" 2>/dev/null | head -n 1)
  [[ -n "$seeds" ]] && cp -r "$seeds"/. "$corpus"/
  started=$(date +%s.%N)
  status=0
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target/artifacts/" "$corpus" >"$work/$target/log" 2>&1 || status=$?
  elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -n 1)
  crashes=$(find "$work/$target/artifacts" -type f | wc -l)
  if [[ $status -ne 0 && $crashes -eq 0 ]]; then crashes=1; fi
  printf '%-28s %12s %9.1f %8d\n' "$target" "${executions:-0}" "$elapsed" "$crashes"
  if [[ $crashes -ne 0 ]]; then
    failed=1
    mkdir -p "$build/fuzz-artifacts/$target"
    cp -r "$work/$target/artifacts"/. "$build/fuzz-artifacts/$target"/ 2>/dev/null || true
    echo "--- $target (artifacts in $build/fuzz-artifacts/$target):" >&2
    tail -n 40 "$work/$target/log" >&2
  fi
done
exit $failed
