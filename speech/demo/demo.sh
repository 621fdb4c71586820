#!/usr/bin/env bash
# Dictates three of Debian's test recordings into tarnwick-speech through a
# private PulseAudio daemon's virtual microphone and prints the events.
# Usage: speech/demo/demo.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
demo="$build/speech/speech-demo"
if [[ ! -x "$demo" ]]; then
  echo "speech demo: $demo is missing (build the tree first)" >&2
  exit 1
fi
echo "== tarnwick-speech: dictation from a virtual microphone"
"$demo"
