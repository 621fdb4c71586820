#!/usr/bin/env bash
# Checks the Debian package that `make package` built: its Depends name the
# run-time packages, it holds the two helpers and their manual pages and
# nothing else, and, unpacked into a scratch root, both helpers run from
# there and their manual pages render.
#   usage: tools/test-package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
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
for package in libtesseract5 liblept5 tesseract-ocr-chi-sim tesseract-ocr-chi-tra \
  tesseract-ocr-eng libpocketsphinx3 libsphinxbase3 pocketsphinx-en-us libpulse0 \
  libsamplerate0 libicu72; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

expected="./usr/bin/tarnwick-ocr
./usr/bin/tarnwick-speech
./usr/share/man/man1/tarnwick-ocr.1.gz
./usr/share/man/man1/tarnwick-speech.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[[ "$files" == "$expected" ]] || fail "the package holds:"$'\n'"$files"

dpkg -x "$deb" "$root"
bin=$root/usr/bin
for helper in "$bin"/tarnwick-ocr "$bin"/tarnwick-speech; do
  if ldd "$helper" | grep -q 'not found'; then fail "$helper misses libraries"; fi
done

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
