#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, and
# only those that are missing, so that a second run costs one dpkg query.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang-format clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev
  libtesseract-dev libleptonica-dev tesseract-ocr
  tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx pocketsphinx-en-us pocketsphinx-testdata
  libpulse-dev pulseaudio pulseaudio-utils libsamplerate0-dev
  sox imagemagick fonts-noto-cjk fonts-dejavu-core time python3 locales
  go-md2man man-db groff-base dpkg-dev file
  nodejs node-typescript pipewire pipewire-pulse wireplumber dbus
  clang libclang-rt-14-dev libomp-dev
)
# `install-deps.sh bench` adds what the OCR screenshot bench needs: Chromium to
# draw its browser pages, a virtual X server, a window manager and yad (GTK 3
# dialogs) for its desktop windows, and the message catalogs its text comes
# from.
bench_locales=()
if [[ "${1:-}" == bench ]]; then
  packages+=(chromium libgtk-3-common libglib2.0-data shared-mime-info
    xvfb openbox yad xdotool x11-utils adwaita-icon-theme)
  # The GTK windows run in the locale of their language.
  bench_locales=(en_US zh_CN zh_TW)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The speech tests lower-case language tags under a Turkish default locale,
# whose I has no dot when lower-cased.
if ! locale -a 2>/dev/null | grep -qx 'tr_TR.utf8'; then
  echo "Generating the locale tr_TR.UTF-8"
  "${sudo[@]}" localedef -i tr_TR -f UTF-8 tr_TR.UTF-8
fi
for name in "${bench_locales[@]}"; do
  if ! locale -a 2>/dev/null | grep -qx "$name.utf8"; then
    echo "Generating the locale $name.UTF-8"
    "${sudo[@]}" localedef -i "$name" -f UTF-8 "$name.UTF-8"
  fi
done
