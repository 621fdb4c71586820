#!/usr/bin/env bash
# Checks the Debian package that `make package` built: lintian finds no
# error in it, its Depends name the run-time packages and the package of
# every data file the helpers open, it holds exactly the files below, its
# changelog has an entry for its version, and, unpacked into a scratch root,
# both helpers run from there with the ONNX Runtime it carries and their
# manual pages render.
#   usage: tools/test-package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

# Every file the package carries, and nothing else (directories aside). A
# folder of them fits on one line: usr/share/tarnwick/NAME/{FILE,FILE}.
package_files=(
  usr/bin/tarnwick-fetch-speech-model
  usr/bin/tarnwick-ocr
  usr/bin/tarnwick-speech
  usr/lib/tarnwick/libonnxruntime.so.1
  usr/share/doc/tarnwick/{changelog.Debian.gz,copyright,onnxruntime-ThirdPartyNotices.txt.gz}
  usr/share/lintian/overrides/tarnwick
  usr/share/man/man1/tarnwick-ocr.1.gz
  usr/share/man/man1/tarnwick-speech.1.gz
  usr/share/tarnwick/models/{detector.onnx,keys.txt,manifest.txt,recognizer.onnx}
)
# The data files the helpers open at run time, which no library they link
# brings along, so dpkg-shlibdeps cannot find their packages: the Tesseract
# models of the OCR helper (TARNWICK_TESSDATA_DIR in
# ocr/platform/linux/CMakeLists.txt) and the PocketSphinx model set of the
# speech helper (its acoustic model folder, language model and dictionary,
# under pocketsphinx.pc's modeldir; speech/platform/linux/pocketsphinx_models.h).
# The package of each must be named in Depends (packaging/debian.cmake).
runtime_data=(
  /usr/share/tesseract-ocr/5/tessdata/{eng,chi_tra}.traineddata
  /usr/share/pocketsphinx/model/en-us/{en-us,en-us.lm.bin,cmudict-en-us.dict}
)
shopt -s nullglob
debs=("$build"/tarnwick_*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  echo "test-package: expected one tarnwick_*.deb in $build, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failed=0
fail() {
  echo "test-package: $*" >&2
  failed=1
}

depends=$(dpkg-deb -f "$deb" Depends)
# Whether Depends names PACKAGE itself (with a version or without), not as
# one of alternatives.
mapfile -t depends_items <<<"${depends//, /$'\n'}"
depends_on() {
  local item
  for item in "${depends_items[@]}"; do
    [[ "$item" == "$1" || "$item" == "$1 ("* ]] && return 0
  done
  return 1
}
for package in libtesseract5 liblept5 tesseract-ocr-eng tesseract-ocr-chi-tra libopencv-core406 \
  libopencv-imgproc406 libopencc1.1 libpocketsphinx3 libsphinxbase3 pocketsphinx-en-us libpulse0 \
  libsamplerate0 libicu72; do
  depends_on "$package" || fail "Depends lacks $package: $depends"
done
# dpkg -S answers from the local package database: "PACKAGE: PATH", or
# "PACKAGE:ARCH: PATH" for a package of several architectures.
for file in "${runtime_data[@]}"; do
  if ! owner=$(dpkg -S "$file" 2>/dev/null); then
    fail "no installed package holds $file, which a helper opens"
  elif ! depends_on "${owner%%:*}"; then
    fail "Depends lacks ${owner%%:*}, the package of $file: $depends"
  fi
done

# Errors fail; warnings are shown. Suppressed: what only concerns an upload
# to the Debian archive (its first upload closes the bug that announced it).
if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (tools/install-deps.sh installs it)"
elif ! lintian --fail-on error --tag-display-limit 0 \
  --suppress-tags initial-upload-closes-no-bugs "$deb"; then
  fail "lintian found errors in $deb"
fi

expected=$(printf '%s\n' "${package_files[@]}" | sort)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $NF); print $NF}' | sort)
[[ "$files" == "$expected" ]] || fail "the package holds:"$'\n'"$files"

dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/tarnwick
version=$(dpkg-deb -f "$deb" Version)
gzip -dc "$doc/changelog.Debian.gz" >"$root/changelog"
latest=$(dpkg-parsechangelog -l "$root/changelog" -S Version)
[[ "$latest" == "$version" ]] ||
  fail "the changelog's latest entry is $latest, the package is $version: add an entry to packaging/changelog.Debian"
# The copyright file quotes LICENSE as a License paragraph's body.
licence=$(sed -n '/^Permission is hereby granted/,$p' LICENSE | sed 's/^$/./; s/^/ /')
[[ $(<"$doc/copyright") == *$'\n'"License: MIT"$'\n'"$licence"$'\n'* ]] ||
  fail "the copyright file does not quote the MIT licence of LICENSE"
[[ $(<"$doc/copyright") == *" /usr/share/doc/tarnwick/onnxruntime-ThirdPartyNotices.txt.gz."* ]] ||
  fail "the copyright file does not point to ONNX Runtime's third-party notices"
# The helpers find their libraries by themselves, as on a user's machine.
unset LD_LIBRARY_PATH
bin=$root/usr/bin
for helper in "$bin"/tarnwick-ocr "$bin"/tarnwick-speech; do
  if ldd "$helper" | grep -q 'not found'; then fail "$helper misses libraries"; fi
done
# Each helper's ONNX Runtime is the package's own, beside it in the scratch
# root (their run paths are relative to their folder), not one installed
# elsewhere.
for helper in tarnwick-ocr tarnwick-speech; do
  loaded=$(ldd "$bin/$helper" | grep -F 'libonnxruntime.so.1 =>' || true)
  onnxruntime=$(awk '{print $3}' <<<"$loaded")
  [[ -e "$onnxruntime" &&
    $(realpath "$onnxruntime") == "$(realpath "$root/usr/lib/tarnwick/libonnxruntime.so.1")" ]] ||
    fail "$helper does not load the package's ONNX Runtime: ${loaded:-no libonnxruntime.so.1}"
done
# The fetch command knows its models, and says how to get the hub's client.
"$bin/tarnwick-fetch-speech-model" --help | grep -q 'huggingface_hub' ||
  fail "tarnwick-fetch-speech-model --help does not say what it needs"

# tarnwick-ocr: one JSON array for a sample, one failure line for a missing file.
answer=$("$bin/tarnwick-ocr" ocr/samples/english.png)
[[ "$answer" == '[{"text":'*'}]' && "$answer" == *'"text":"Invoice date: 2026\/12\/18"'* ]] ||
  fail "tarnwick-ocr answered: $answer"
status=0
error=$("$bin/tarnwick-ocr" "$root/missing.png" 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 && "$error" == "Could not read image file: $root/missing.png" ]] ||
  fail "tarnwick-ocr on a missing file: status $status, stderr: $error"

# tarnwick-speech: without exactly one argument it ends at once with an error
# and "end" (member order is not fixed).
for arguments in "" "en-US extra"; do
  status=0
  # shellcheck disable=SC2086 # the words are the arguments
  events=$("$bin/tarnwick-speech" $arguments </dev/null 2>"$root/stderr") || status=$?
  first=$(head -n 1 <<<"$events")
  [[ $status -eq 0 && $(wc -l <<<"$events") -eq 2 && ! -s "$root/stderr" &&
    "$first" == *'"type":"error"'* && "$first" == *'"error":"language-not-supported"'* &&
    $(tail -n 1 <<<"$events") == '{"type":"end"}' ]] ||
    fail "tarnwick-speech with arguments '$arguments': status $status, stdout: $events"
done
# Stripping keeps the property list that permission prompts read.
objcopy -O binary --only-section=.tarnwick_info_plist "$bin/tarnwick-speech" "$root/plist"
grep -q '<plist' "$root/plist" || fail "tarnwick-speech lost its information property list"

for name in tarnwick-ocr tarnwick-speech; do
  tools/check-man-page.sh "$root/usr/share/man/man1/$name.1.gz" "$name" || failed=1
done

[[ $failed -eq 0 ]] && echo "test-package: $(basename "$deb") installs and runs"
exit $failed
