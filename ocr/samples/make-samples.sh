#!/usr/bin/env bash
# Renders the bundled sample screenshots with ImageMagick and the fonts the
# project depends on (DejaVu, Noto CJK). The PNGs are committed; run this again
# only to change them. Each one imitates a small application window.
set -euo pipefail
cd "$(dirname "$0")"

latin=DejaVu-Sans
latin_bold=DejaVu-Sans-Bold
hans=Noto-Sans-CJK-SC
hant=Noto-Sans-CJK-TC

# box GROUND FONT SIZE COLOUR X Y TEXT
# The ink box of one text as drawn at +X+Y, "left top width height": the text
# is drawn alone on the colour it sits on, and the canvas trimmed to it.
box() {
  convert -size 800x500 "xc:$1" -font "$2" -pointsize "$3" -fill "$4" -annotate "+$5+$6" "$7" \
    -format '%@' info: | sed -E 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\3\t\4\t\1\t\2/'
}

# window BACKGROUND TITLEBAR FOREGROUND MUTED FONT BOLDFONT OUT TITLE LINE...
# Draws a title bar, a sidebar rule and one text line every 44 pixels, and
# writes beside OUT (as NAME.lines.tsv) the box of every text it drew, for the
# tests to compare the recognizer's boxes with.
window() {
  local bg=$1 bar=$2 fg=$3 muted=$4 font=$5 bold=$6 out=$7 title=$8
  shift 8
  local lines=${out%.png}.lines.tsv
  printf '# left\ttop\twidth\theight\ttext (pixels, from the top left; written by make-samples.sh)\n' >"$lines"
  local args=(-size 800x500 "xc:$bg"
    -fill "$bar" -draw "rectangle 0,0 800,44"
    -fill "$muted" -draw "rectangle 0,44 1,500"
    -font "$bold" -pointsize 20 -fill "$fg" -annotate +24+30 "$title")
  printf '%s\t%s\n' "$(box "$bar" "$bold" 20 "$fg" 24 30 "$title")" "$title" >>"$lines"
  local y=92
  for line in "$@"; do
    args+=(-font "$font" -pointsize 18 -fill "$fg" -annotate "+40+$y" "$line")
    printf '%s\t%s\n' "$(box "$bg" "$font" 18 "$fg" 40 "$y" "$line")" "$line" >>"$lines"
    y=$((y + 44))
  done
  args+=(-fill "$muted" -draw "roundrectangle 600,440 770,478 6,6"
    -font "$bold" -pointsize 18 -fill "$bg" -annotate +655+466 "OK")
  printf '%s\t%s\n' "$(box "$muted" "$bold" 18 "$bg" 655 466 OK)" OK >>"$lines"
  convert "${args[@]}" -strip -define png:compression-level=9 "$out"
}

window white '#e8e8e8' '#202020' '#3070c0' "$latin" "$latin_bold" english.png \
  "Invoice Settings" \
  "Customer: Northwind Traders" \
  "Invoice date: 2026/12/18" \
  "Total amount due: 1,284.50 EUR" \
  "Payment terms: 30 days net" \
  "Send a copy to accounts@example.com" \
  "Remember these settings for next time"

window white '#e8e8e8' '#202020' '#3070c0' "$hans" "$hans" simplified-chinese.png \
  "系统设置" \
  "显示器亮度和颜色" \
  "网络连接已启用" \
  "自动下载更新" \
  "保存文件到桌面" \
  "语言和地区设置" \
  "打开通知中心"

window white '#e8e8e8' '#202020' '#3070c0' "$hant" "$hant" traditional-chinese.png \
  "系統設定" \
  "顯示器亮度與顏色" \
  "網路連線已啟用" \
  "自動下載更新" \
  "儲存檔案到桌面" \
  "語言與地區設定" \
  "開啟通知中心"

window '#1e1e1e' '#2d2d2d' '#e0e0e0' '#569cd6' "$latin" "$latin_bold" dark-theme.png \
  "Terminal Preferences" \
  "Appearance: Dark" \
  "Font size: 14 points" \
  "Cursor style: Block" \
  "Scrollback limit: 10000 lines" \
  "Bell: Visual only" \
  "Open new tabs in the current folder"
