#!/usr/bin/env bash
# Plays Debian's pocketsphinx-testdata recordings through a private PulseAudio
# daemon into tarnwick-speech and prints its figures beside
# pocketsphinx_continuous on the same audio. Takes about two minutes: the
# recordings play in real time. Extra arguments go to the benchmark
# (-v: the texts too; a word: only the cases whose name holds it).
# Usage: speech/bench/bench.sh BUILD_DIR [-v] [CASE]
set -euo pipefail
build=${1:-build}
shift || true
bench="$build/speech/speech-bench"
if [[ ! -x "$bench" ]]; then
  echo "speech bench: $bench is missing (build the tree first)" >&2
  exit 1
fi
"$bench" "$@"
