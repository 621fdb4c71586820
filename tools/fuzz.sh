#!/usr/bin/env bash
# Builds every libFuzzer target of a fuzzing build (targets named *_fuzz,
# from ocr/fuzz and speech/fuzz), runs each for a bounded time on a copy of
# its seed corpus (<helper>/fuzz/corpus/<target>/) and prints one table:
# executions, seconds and crashes per target. Exits 1 when any target found
# a crash, a leak, a timeout or an out-of-memory; the reproducing inputs are
# kept in BUILD_DIR/fuzz-artifacts/.
#   usage: tools/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=$(cd "${1:?usage: tools/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}" && pwd)
seconds=${2:-300}
cd "$(dirname "$0")/.."
root=$(pwd)

mapfile -t targets < <(cmake --build "$build" --target help | awk '$2 ~ /_fuzz$/ {print $2}' | sort)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no *_fuzz targets in $build (configure it with -DTARNWICK_FUZZ=ON)" >&2
  exit 1
fi
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target fuzz-targets >/dev/null

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-26s %12s %8s %10s %8s %8s\n' target executions seconds "exec/s" "peak MB" crashes
failed=0
for name in "${targets[@]}"; do
  binary=$(find "$build" -type f -perm -u+x -name "$name" | head -n 1)
  seeds=$(find ocr speech -type d -path "*/fuzz/corpus/$name" 2>/dev/null | head -n 1)
  corpus="$work/$name"
  mkdir -p "$corpus"
  [[ -n "$seeds" ]] && cp "$seeds"/* "$corpus"/ 2>/dev/null || true
  rm -f "$artifacts/$name"-*
  start=$(date +%s.%N)
  status=0
  # Sanitizer reports go to a file as well: a target may point descriptor 2
  # elsewhere while the code under test runs.
  (cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:-}:log_path=$artifacts/$name-report" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:log_path=$artifacts/$name-report" \
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$corpus" >"$work/$name.out" 2>"$work/$name.log") ||
    status=$?
  end=$(date +%s.%N)
  executions=$(awk '/stat::number_of_executed_units/ {print $NF}' "$work/$name.log")
  peak=$(awk '/stat::peak_rss_mb/ {print $NF}' "$work/$name.log")
  found=$(find "$artifacts" -maxdepth 1 -name "$name-*" ! -name "$name-report*" | wc -l)
  if [[ $status -ne 0 && $found -eq 0 ]]; then found=1; fi
  elapsed=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", e - s}')
  rate=$(awk -v n="${executions:-0}" -v t="$elapsed" 'BEGIN {printf "%.0f", (t > 0) ? n / t : 0}')
  printf '%-26s %12s %8s %10s %8s %8s\n' "$name" "${executions:-?}" "$elapsed" "$rate" "${peak:-?}" "$found"
  if [[ $found -ne 0 ]]; then
    failed=1
    cp "$work/$name.log" "$artifacts/$name.log"
  fi
done

if [[ $failed -ne 0 ]]; then
  echo "fuzzing found faults; inputs and logs in $artifacts:" >&2
  ls "$artifacts" >&2
  exit 1
fi
