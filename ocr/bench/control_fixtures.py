#!/usr/bin/env python3
"""Draws the small screenshots of controls beside text that the OCR
helper's tests read: a settings page with switches on and off (light, and
dark), a GTK check list with ticked and unticked rows, radio groups with
their labels, title bars with their window buttons, and text that looks
like a control (cells 0, 10 and o, the Chinese words 口 and 回 alone).

Beside each NAME.png it writes NAME.lines.tsv, the ink box and text of every
line in reading order, in the table format of make-fixtures.sh, and
NAME.controls.tsv, the box and kind of every control: a reading centred on
a control that covers no line is a hit that is no text. The browser
pictures are drawn by headless Chromium with the bench's page style
(pages.py, truth.js), the check list by yad under Xvfb (gtk_pages.py); a
line's ink is what changes when the picture is drawn again with its text
transparent. The PNGs and tables are committed; run this again only to
change them (tools/install-deps.sh bench installs what it needs):

    python3 ocr/bench/control_fixtures.py [OUT_DIR]    (default: ocr/platform/linux/fixtures)
"""

import html
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gtk_pages  # noqa: E402
import pages  # noqa: E402
from scoring import reading_order  # noqa: E402

DEFAULT_OUT = os.path.join(HERE, "..", "platform", "linux", "fixtures")
ACCENT = "#1a73e8"


def text(tag, words, cls="", lang="en"):
    """An element whose text is a line of the truth."""
    return pages.Page.unit(tag, (lang, words), cls)


def control(kind, cls):
    return pages.Page.control(kind, cls)


def settings(switch_style):
    """Four settings rows, each a label (one with a description under it)
    and a switch at its end, on and off."""
    rows = [("Wi-Fi", None, True), ("Bluetooth", "Turn off to save power", False),
            ("Airplane mode", None, False), ("Night light", None, True)]
    out = []
    for label, description, on in rows:
        lines = text("div", label, "rowlabel") + (text("div", description, "muted") if description else "")
        switch = control("switch", f"switch {switch_style}" + (" on" if on else ""))
        out.append(f'<div class="row"><div class="rowtext">{lines}</div>{switch}</div>')
    return f'<main class="content" style="padding: 8px 20px">{"".join(out)}</main>'


def radios():
    """A group of radio buttons one under another below its heading, and
    one side by side after its label."""
    def option(label, on):
        dot = control("radio", "radio on" if on else "radio")
        return f'<div class="opt">{dot}{text("span", label)}</div>'
    column = "".join(option(label, on) for label, on in (("Light", False), ("Dark", True), ("Follow the system", False)))
    row = "".join(option(label, on) for label, on in (("Small", True), ("Medium", False), ("Large", False)))
    return (f'<main class="content" style="padding: 12px 20px">{text("div", "Appearance", "rowlabel")}'
            f'<div class="radios">{column}</div>'
            f'<div class="frow" style="margin-top: 14px">{text("span", "Text size", "strong")}'
            f'<div class="radios across" style="margin-left: 24px">{row}</div></div></main>')


def title_bars():
    """Four title bars, each a title and its window buttons: flat glyphs
    (a bar, a square, a cross), the same with restore (two squares) for a
    maximised window, the same in grey circles on an accent colour, and
    three coloured circles on the left."""
    def buttons(style, kinds):
        return f'<div class="winbtns {style}">{"".join(control("window-button", f"wb {k}") for k in kinds)}</div>'
    flat = buttons("flat", ("min", "max", "close"))
    restore = buttons("flat", ("min", "restore", "close"))
    round_ = buttons("round", ("min", "max", "close"))
    lights = buttons("lights", ("close", "min", "max"))
    return (f'<header class="titlebar">{text("span", "Untitled document - Editor")}{flat}</header>'
            f'<div style="height: 8px"></div>'
            f'<header class="titlebar">{text("span", "Downloads")}{restore}</header>'
            f'<div style="height: 8px"></div>'
            f'<header class="titlebar accent">{text("span", "系统设置", lang="zh_CN")}{round_}</header>'
            f'<div style="height: 8px"></div>'
            f'<header class="titlebar">{lights}{text("span", "Terminal")}</header>')


def look_alikes():
    """Text that a recognizer may take for a control: a table of keys and
    counts with cells o, 0 and 10, the Chinese words 口 and 回 each alone
    on a row, and a line with 口 inside it."""
    rows = [("o", "Open", "0"), ("s", "Save", "10"), ("q", "Quit", "0")]
    head = "".join(text("th", h, "num" if i == 2 else "") for i, h in enumerate(("Key", "Action", "Uses")))
    body = "".join("<tr>" + "".join(text("td", c, "num" if i == 2 else "") for i, c in enumerate(r)) + "</tr>"
                   for r in rows)
    words = "".join(f'<div class="nav-item" style="padding: 4px 0">{text("span", w, lang="zh_TW")}</div>'
                    for w in ("口", "回"))
    return (f'<main class="content" style="padding: 10px 16px">'
            f'<table style="width: 260px"><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>'
            f'<div style="margin-top: 10px">{words}</div>{text("div", "開口說話", lang="zh_TW")}</main>')


# name: (theme, text size in px, picture size, body)
BROWSER_FIXTURES = {
    "switches-light": ("light", 14, (420, 196), lambda: settings("inset")),
    "switches-dark": ("dark", 14, (420, 196), lambda: settings("outlined")),
    "radio-group": ("light", 14, (440, 170), radios),
    "title-bars": ("light", 14, (480, 200), title_bars),
    "look-alikes": ("light", 14, (320, 250), look_alikes),
}

# The second drawing: every text transparent, everything else as it was.
HIDE_TEXT = "<style>[data-unit], [data-unit] * { color: transparent !important; }</style></head>"


def rgb_of(png):
    return subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def save_png(source, target):
    """The picture without time stamps or other chunks, compressed hard, so
    that the same drawing gives the same bytes."""
    subprocess.run(["convert", source, "-strip", "-define", "png:compression-level=9", "-define",
                    "png:exclude-chunks=date,time", target], check=True)


def chromium(html_text, screen, scratch, name):
    """Draws a page; returns its PNG path and the truth.js records."""
    html_path = os.path.join(scratch, name + ".html")
    png_path = os.path.join(scratch, name + ".png")
    with open(html_path, "w", encoding="utf-8") as f:
        f.write(html_text)
    profile = tempfile.mkdtemp(prefix="chromium-", dir=scratch)
    result = subprocess.run(pages.chromium_command(html_path, png_path, screen, profile),
                            capture_output=True, text=True, errors="replace", timeout=120)
    lines, _, done = pages.parse_console(result.stderr)
    if done is None or not os.path.exists(png_path):
        raise RuntimeError(f"chromium did not draw {name} (exit status {result.returncode})")
    if done["dropped"]:
        raise RuntimeError(f"{name}: {done['dropped']} texts do not fit the picture")
    return png_path, lines, pages.parse_controls(result.stderr)


def ink_box(shown, blank, width, rect):
    """The box of the pixels that change inside a line's layout box (two
    pixels wider on every side) when its text is drawn transparent."""
    x0, y0 = max(0, int(rect[0]) - 2), max(0, int(rect[1]) - 2)
    x1, y1 = int(rect[2]) + 3, int(rect[3]) + 3
    height = len(shown) // (3 * width)
    xs, ys = [], []
    for y in range(y0, min(y1, height)):
        for x in range(x0, min(x1, width)):
            i = 3 * (y * width + x)
            if shown[i:i + 3] != blank[i:i + 3]:
                xs.append(x)
                ys.append(y)
    if not xs:
        raise RuntimeError(f"no ink in the box {rect}")
    return [min(xs), min(ys), max(xs) + 1, max(ys) + 1]


def outward(x, y, w, h):
    """A layout box in whole pixels that holds all of it."""
    left, top = int(x), int(y)
    return [left, top, -int(-(x + w)), -int(-(y + h))]


def write_tables(out, name, lines, controls):
    """NAME.lines.tsv, (box, text) in reading order, and NAME.controls.tsv,
    (box, kind); boxes are [left, top, right, bottom]."""
    order = reading_order([tuple(box) for box, _ in lines], [])
    with open(os.path.join(out, name + ".lines.tsv"), "w", encoding="utf-8") as f:
        f.write("# left\ttop\twidth\theight\ttext (ink box in pixels, from the top left)\n")
        for i in order:
            box, words = lines[i]
            f.write(f"{box[0]}\t{box[1]}\t{box[2] - box[0]}\t{box[3] - box[1]}\t{words}\n")
    with open(os.path.join(out, name + ".controls.tsv"), "w", encoding="utf-8") as f:
        f.write("# left\ttop\twidth\theight\tcontrol (box in pixels, from the top left; no text)\n")
        for box, kind in sorted(controls, key=lambda c: (c[0][1], c[0][0])):
            f.write(f"{box[0]}\t{box[1]}\t{box[2] - box[0]}\t{box[3] - box[1]}\t{kind}\n")


def browser_fixture(name, out, scratch):
    theme, size, screen, body = BROWSER_FIXTURES[name]
    with open(os.path.join(HERE, "truth.js"), encoding="utf-8") as f:
        script = f.read()
    page = pages.PAGE_TEMPLATE.format(theme=theme, size=size, accent=ACCENT, heading=round(size * 1.4), small=size - 2,
                                      width=screen[0], height=screen[1], body=body(), script=script)
    png, records, controls = chromium(page, screen, scratch, name)
    blank_png, _, _ = chromium(page.replace("</head>", HIDE_TEXT, 1), screen, scratch, name + "-blank")
    shown, blank = rgb_of(png), rgb_of(blank_png)
    if shown == blank:
        raise RuntimeError(f"{name}: hiding the text changed nothing")
    lines = [(ink_box(shown, blank, screen[0], (r["x"], r["y"], r["x"] + r["w"], r["y"] + r["h"])), r["text"])
             for r in records]
    save_png(png, os.path.join(out, name + ".png"))
    write_tables(out, name, lines, [(outward(c["x"], c["y"], c["w"], c["h"]), c["control"]) for c in controls])
    return len(lines), len(controls)


def gtk_check_list(out, scratch):
    """A GTK check list (yad --list --checklist), light Adwaita at 10 pt:
    ticked and unticked rows of one column, the first row selected."""
    name = "gtk-checklist"
    entry = {"name": name, "kind": "gtk", "widget": "checklist", "lang": "en", "theme": "light", "size": 10,
             "scale": "96dpi", "font": "DejaVu Sans"}
    window = gtk_pages.Window(entry, None)
    header = gtk_pages.Unit(1, "Component", "en", "c0", hide_css="treeview header button:nth-child(2) label")
    window.units = [header]
    window.parts = ["--checklist", "--column=", f"--column={header.text}"]
    for ticked, (words, lang) in zip(("TRUE", "FALSE", "TRUE", "FALSE"), (
            ("Fonts", "en"), ("Office tools", "en"), ("中文字体", "zh_CN"), ("Developer files", "en"))):
        unit = gtk_pages.Unit(len(window.units) + 1, words, lang, "c0")
        window.units.append(unit)
        window.parts += [ticked, ["", unit]]
    window.parts += ["--list", "--no-buttons", "--width=240", "--height=170"]
    window.hide_controls(gtk_pages.HIDE_CHECKS, "check")
    count = len(window.units)
    display = gtk_pages.Display(scratch)
    try:
        (width, height), rgb, pixels, controls, _ = gtk_pages.draw_all(window, display, count,
                                                                      gtk_pages.bits_for(count))
    finally:
        display.close()
    lines = []
    for unit in window.units:
        boxes = gtk_pages.line_boxes(pixels[unit.number], width)
        if len(boxes) != 1:
            raise RuntimeError(f"{name}: {unit.text!r} takes {len(boxes)} lines")
        lines.append((boxes[0], unit.text))
    drawn = os.path.join(scratch, name + ".png")
    gtk_pages.write_png(drawn, width, height, rgb)
    save_png(drawn, os.path.join(out, name + ".png"))
    write_tables(out, name, lines, [(box, "check") for box in controls])
    return len(lines), len(controls)


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
    missing = [t for t in ("chromium", "convert") if shutil.which(t) is None] + gtk_pages.missing_tools()
    if missing:
        raise SystemExit(f"control fixtures: {', '.join(sorted(set(missing)))} missing "
                         "(tools/install-deps.sh bench installs them)")
    os.makedirs(out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="control-fixtures-")
    try:
        for name in BROWSER_FIXTURES:
            lines, controls = browser_fixture(name, out, scratch)
            print(f"{name + '.png':22} {lines:2} lines, {controls:2} controls")
        lines, controls = gtk_check_list(out, scratch)
        print(f"{'gtk-checklist.png':22} {lines:2} lines, {controls:2} controls")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
