#!/usr/bin/env bash
# Makes the dictation bench's recordings into OUT (default
# build/speech-bench-audio): each case's sentences spoken by a natural voice
# (Piper's ljspeech, john and cori from the Hugging Face hub, run by the
# piper-tts package from PyPI in .deps/bench-voices/) or by espeak-ng for
# Mandarin, clean and with pink noise at 10 dB below the speech, at 16 kHz
# mono and 48 kHz stereo, plus a run of silence and one of noise alone.
# Writes OUT/cases.tsv: NAME, LANGUAGE, RATE, CHANNELS, KIND (speech,
# silence or noise), REFERENCE and the clips' paths (| between them).
# A second run with the same sentences makes nothing again.
# Usage: speech/bench/make-audio.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath -m "${1:-build/speech-bench-audio}")
here=speech/bench
mkdir -p "$out" build-logs
log=$PWD/build-logs/bench-audio.log

stamp=$(sha256sum "$here/sentences.tsv" "$here/make-audio.sh" | sha256sum | cut -c1-16)
[[ -f "$out/cases.tsv" && "$(cat "$out/stamp" 2>/dev/null)" == "$stamp" ]] && exit 0

# Piper and its voices.
piper_version=1.8.0
voices=.deps/bench-voices
if [[ "$(cat "$voices/version" 2>/dev/null)" != "$piper_version" ]]; then
  echo "Installing piper-tts $piper_version into $voices; log: $log"
  rm -rf "$voices"
  /usr/bin/python3 -m venv "$voices" >>"$log" 2>&1
  "$voices/bin/pip" install --quiet "piper-tts==$piper_version" >>"$log" 2>&1
  echo "$piper_version" >"$voices/version"
fi
tools/fetch-speech-models.sh >/dev/null  # the hub's client, and nothing else when all is there
declare -A voice_files=(
  [ljspeech]=en/en_US/ljspeech/medium/en_US-ljspeech-medium
  [john]=en/en_US/john/medium/en_US-john-medium
  [cori]=en/en_GB/cori/high/en_GB-cori-high
)
hub_files=()
for voice in "${voice_files[@]}"; do hub_files+=("$voice.onnx" "$voice.onnx.json"); done
voice_folder=$(PATH=$PWD/.deps/hub-client/bin:$PATH hf download --quiet rhasspy/piper-voices "${hub_files[@]}")

# speak CASE INDEX TEXT: the clip OUT/CASE-INDEX.wav at 16 kHz mono.
speak() {
  local name=$1 index=$2 text=$3 raw="$out/raw-$1-$2.wav"
  if [[ $name == zh ]]; then
    espeak-ng -v cmn-latn-pinyin -s 150 -w "$raw" "$text"
  else
    echo "$text" | "$voices/bin/python" -m piper -m "$voice_folder/${voice_files[$name]}.onnx" \
      -f "$raw" >>"$log" 2>&1
  fi
  sox "$raw" -r 16000 -c 1 -b 16 "$out/$name-$index.wav" norm -3
  rm -f "$raw"
}

# noisy IN OUT: IN with pink noise 10 dB below its level.
noisy() {
  local level noise
  level=$(sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
  noise=$(awk -v l="$level" 'BEGIN {print l / 3.162}')
  sox "$1" -p synth pinknoise vol "$noise" | sox -m "$1" - -b 16 "$2" 2>>"$log"
}

cases=$out/cases.tsv.new
: >"$cases"
for name in ljspeech john cori zh; do
  clips=() reference=""
  index=0
  while IFS=$'\t' read -r case text; do
    [[ $case == "$name" ]] || continue
    index=$((index + 1))
    speak "$name" "$index" "$text"
    clips+=("$out/$name-$index.wav")
    reference+="$text "
  done < <(grep -v '^#' "$here/sentences.tsv")
  joined=$(IFS='|'; echo "${clips[*]}")
  if [[ $name == zh ]]; then
    traditional=$(echo "$reference" | opencc -c s2twp.json)
    printf 'zh-CN espeak\tzh-CN\t16000\t1\tspeech\t%s\t%s\n' "$reference" "$joined" >>"$cases"
    printf 'zh-TW espeak\tzh-TW\t16000\t1\tspeech\t%s\t%s\n' "$traditional" "$joined" >>"$cases"
    continue
  fi
  language=en-US
  [[ $name == cori ]] && language=en-GB
  printf 'en %s\t%s\t16000\t1\tspeech\t%s\t%s\n' "$name" "$language" "$reference" "$joined" >>"$cases"
  noisy_clips=()
  for clip in "${clips[@]}"; do
    noisy "$clip" "${clip%.wav}-noisy.wav"
    noisy_clips+=("${clip%.wav}-noisy.wav")
  done
  printf 'en %s noisy\t%s\t16000\t1\tspeech\t%s\t%s\n' "$name" "$language" "$reference" \
    "$(IFS='|'; echo "${noisy_clips[*]}")" >>"$cases"
  [[ $name == john ]] && printf 'en %s 48k/2\ten-US\t48000\t2\tspeech\t%s\t%s\n' "$name" "$reference" \
    "$joined" >>"$cases"
done
# Debian's real recordings (LibriVox), joined.
librivox=/usr/share/pocketsphinx/test/data/librivox
reference=$(sed -n 's/^<s> \(.*\) <\/s>.*/\1/p' "$librivox/transcription" | tr '\n' ' ')
printf 'en librivox\ten-US\t16000\t1\tspeech\t%s\t%s\n' "$reference" \
  "$(ls "$librivox"/*.wav | paste -sd '|')" >>"$cases"
# Nothing said: room tone, and noise that starts after it (a fan switched on).
sox -n -r 16000 -c 1 -b 16 "$out/silence.wav" synth 4 whitenoise vol 0.0005
sox -n -r 16000 -c 1 -b 16 "$out/noise.wav" synth 5 pinknoise vol 0.05
printf 'silence\ten-US\t16000\t1\tsilence\t\t%s\n' "$out/silence.wav" >>"$cases"
printf 'noise\ten-US\t16000\t1\tnoise\t\t%s\n' "$out/noise.wav" >>"$cases"
mv "$cases" "$out/cases.tsv"
echo "$stamp" >"$out/stamp"
