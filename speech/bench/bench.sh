#!/usr/bin/env bash
# The dictation bench: makes its recordings once (speech/bench/make-audio.sh:
# Piper's natural English voices, espeak-ng's Mandarin, noisy and 48 kHz
# stereo copies, silence and noise, Debian's LibriVox recordings), then plays
# each live through a private PulseAudio daemon into tarnwick-speech, on all
# cores and pinned to two, and prints its figures beside the same model
# offline and pocketsphinx_continuous. Takes about ten minutes: the
# recordings play in real time. Extra arguments go to the benchmark (-v:
# the texts too; a word: only the cases whose name holds it).
# Usage: speech/bench/bench.sh BUILD_DIR [-v] [CASE]
set -euo pipefail
build=${1:-build}
shift || true
bench="$build/speech/speech-bench"
if [[ ! -x "$bench" ]]; then
  echo "speech bench: $bench is missing (build the tree first)" >&2
  exit 1
fi
audio="$build/speech-bench-audio"
"$(dirname "$0")/make-audio.sh" "$audio"
verbose=()
if [[ "${1:-}" == -v ]]; then
  verbose=(-v)
  shift
fi
"$bench" "${verbose[@]}" "$audio" "$@"
