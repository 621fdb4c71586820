#!/usr/bin/env bash
# `make test`. First everything that only needs the processor, side by side:
# the trees build under one job server (make -j JOBS suite-builds), and each
# tree's tests start as soon as their tree is built, so that tests waiting
# on timers overlap with compiling. Then the tests that play audio in real
# time, one at a time with nothing else of the suite running (they lose
# words on a busy machine), and last the table of the steps' times. Every
# step is a target of the Makefile run through tools/step.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
make=(make --no-print-directory)
step=tools/step.sh

"$step" --begin
# An interrupt ends every step still running.
trap 'trap - INT TERM; kill -TERM 0' INT TERM
if ! "${make[@]}" deps; then
  "$step" --summary
  exit 1
fi

"${make[@]}" -k -j"$jobs" suite-builds &
builds=$!

# Runs the make target once the step has ended, or once the builds stopped
# short of it (the target's step then reports that its build did not pass).
after() {
  local build_step=$1 target=$2
  until [[ -e build-logs/$build_step.done ]] || ! kill -0 "$builds" 2>/dev/null; do
    sleep 1
  done
  "${make[@]}" "$target"
}
after build-release suite-test-release &
after build-release suite-package &
after build-release suite-node &
after build-asan suite-test-asan &
after build-tsan suite-test-tsan &
after build-fuzz suite-fuzz-smoke &
wait

"${make[@]}" -k suite-realtime
"$step" --summary
