#!/usr/bin/env bash
# One step of `make demo` or `make test`, run quietly: the step's output goes
# to build-logs/NAME.log and the step prints one line when it ends, with its
# time; a failed step prints the end of its log too. Every step adds its
# start, end, processor time and result to build-logs/steps.tsv, from which
# --summary prints the table that ends `make test`, and leaves
# build-logs/NAME.done when it ends (NAME.ok when it passed).
#   usage: tools/step.sh NAME COMMAND [ARGUMENT...]    run a step
#          tools/step.sh --show NAME COMMAND...        the same, its output shown
#          tools/step.sh --after STEP NAME COMMAND...  run it only if STEP passed
#          tools/step.sh --begin                       start the table anew
#          tools/step.sh --summary                     print it; fails if a step did
set -uo pipefail
cd "$(dirname "$0")/.."
logs=build-logs
steps=$logs/steps.tsv
mkdir -p "$logs"

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", b - a}'; }

# Seconds as "42.0 s" or "3 min 07 s".
duration() {
  awk -v s="$1" 'BEGIN {
    if (s < 60) printf "%.1f s", s; else printf "%d min %02d s", int(s / 60), int(s) % 60 }'
}

# The tests a step's log counts, as "PASSED FAILED SKIPPED", from ctest's
# closing lines or node's test runner; nothing for other steps.
test_counts() {
  local log=$1
  if grep -q 'tests passed, .* tests failed out of' "$log"; then
    local total failed skipped
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
    skipped=$(grep -c '^ *[0-9]* - .* (Skipped)$' "$log")
    echo "$((total - failed - skipped)) $failed $skipped"
  elif grep -q '^ℹ pass [0-9]' "$log"; then
    awk '/^ℹ pass [0-9]/ {p = $3} /^ℹ fail [0-9]/ {f = $3} /^ℹ skipped [0-9]/ {s = $3}
      END {print p + 0, f + 0, s + 0}' "$log"
  fi
}

case "${1:-}" in
--begin)
  rm -f "$logs"/*.ok "$logs"/*.done
  now >"$logs/begin"
  : >"$steps"
  echo "Each step prints one line as it ends; its whole output is in $logs/."
  exit 0
  ;;
--summary)
  [[ -s "$steps" ]] || exit 0
  begin=$(cat "$logs/begin" 2>/dev/null || head -n 1 "$steps" | cut -f2)
  end=$(now)
  echo
  printf '%-22s %9s %9s %9s  %-6s %s\n' step start time cpu result tests
  failed=0 passed_tests=0 failed_tests=0 skipped_tests=0
  while IFS=$'\t' read -r name start stop cpu result; do
    counts=$(test_counts "$logs/$name.log")
    tests=""
    if [[ -n "$counts" ]]; then
      read -r p f s <<<"$counts"
      tests="$p passed, $f failed"
      [[ $s -gt 0 ]] && tests+=", $s skipped"
      passed_tests=$((passed_tests + p)) failed_tests=$((failed_tests + f))
      skipped_tests=$((skipped_tests + s))
    fi
    [[ "$result" == ok ]] || failed=1
    printf '%-22s %7s s %7s s %7s s  %-6s %s\n' "$name" "$(seconds "$begin" "$start")" \
      "$(seconds "$start" "$stop")" "$cpu" "$result" "$tests"
  done < <(sort -t$'\t' -k2,2n "$steps")
  echo "(cpu: the processor time of the step's processes, user and system)"
  echo "wall time: $(duration "$(seconds "$begin" "$end")") on $(nproc) cores," \
    "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
  line="suite: $passed_tests passed, $failed_tests failed"
  [[ $skipped_tests -gt 0 ]] && line+=", $skipped_tests skipped"
  echo "$line"
  exit $failed
  ;;
esac

show=false
after=""
while [[ "${1:-}" == --* ]]; do
  case "$1" in
  --show) show=true && shift ;;
  --after) after=$2 && shift 2 ;;
  *) echo "step.sh: unknown option $1" >&2 && exit 2 ;;
  esac
done
name=${1:?usage: tools/step.sh NAME COMMAND [ARGUMENT...]}
shift
log=$logs/$name.log
rm -f "$logs/$name.ok" "$logs/$name.done"
start=$(now)
if [[ -n "$after" && ! -e "$logs/$after.ok" ]]; then
  echo "not run: $after did not pass" >"$log"
  status=1
elif $show; then
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
else
  "$@" >"$log" 2>&1 </dev/null
  status=$?
fi
stop=$(now)
# The processor time of the finished children: the step's command.
times >"$log.times"
cpu=$(tail -n 1 "$log.times" | awk '{
  total = 0
  for (i = 1; i <= 2; i++) { split($i, part, "m"); total += part[1] * 60 + part[2] }
  printf "%.1f", total }')
rm -f "$log.times"
time=$(duration "$(seconds "$start" "$stop")")
if [[ $status -eq 0 ]]; then
  touch "$logs/$name.ok"
  printf '%-6s %-22s %10s\n' ok "$name" "$time"
  result=ok
elif [[ -n "$after" && ! -e "$logs/$after.ok" ]]; then
  printf '%-6s %-22s %10s  (%s did not pass)\n' skip "$name" "" "$after"
  result=skip
else
  printf '%-6s %-22s %10s  log: %s\n' FAILED "$name" "$time" "$log"
  $show || tail -n 40 "$log" | sed 's/^/    /'
  result=FAILED
fi
printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$start" "$stop" "$cpu" "$result" >>"$steps"
touch "$logs/$name.done"
exit $status
