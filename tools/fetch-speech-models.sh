#!/usr/bin/env bash
# Fetches the speech models that `make demo`, `make test` and the benchmark
# dictate with into the Hugging Face hub's cache (the user's own, as the
# hub's client finds it), once: a model already there whole is not fetched
# again. The hub's client comes from PyPI, pinned, into .deps/hub-client/.
# Usage: tools/fetch-speech-models.sh [REPOSITORY...]
set -euo pipefail
cd "$(dirname "$0")/.."

client_version=2.9.0
client=.deps/hub-client
mkdir -p build-logs
log=$PWD/build-logs/fetch-speech-models.log

if [[ "$(cat "$client/version" 2>/dev/null)" != "$client_version" ]]; then
  echo "Installing the Hugging Face hub's client (huggingface_hub $client_version) into $client; log: $log"
  rm -rf "$client"
  if ! { /usr/bin/python3 -m venv "$client" &&
         "$client/bin/pip" install --quiet "huggingface_hub==$client_version"; } >>"$log" 2>&1; then
    echo "fetch-speech-models: installing the hub's client failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  echo "$client_version" >"$client/version"
fi
# A model already there says so; only a fetch is worth a line here.
PATH=$PWD/$client/bin:$PATH speech/tools/tarnwick-fetch-speech-model "$@" | sed '/: already in /d'
