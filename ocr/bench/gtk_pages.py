"""The benchmark's second kind of page: screenshots of real GTK 3 windows.

Each page is one yad window (lists, forms, dialogs, an entry), drawn by GTK 3
with the Adwaita theme, light or dark, under a private Xvfb display with the
openbox window manager, and cropped to the window. Its text comes from the
same catalogs as the browser pages (text_sources.py), with the page's own
seed, so the same machine draws the same pictures every run.

Ground truth is what the bench put on screen, and where each piece of it
landed is measured, not guessed: the window is drawn several times with the
same layout, each time with a different set of the texts made invisible
(Pango markup alpha, or GTK CSS `color: transparent` for the texts markup
cannot reach: column headers, buttons, entries, check boxes). Colour and
alpha do not move anything, so the pixels a text owns are those that change
when it is hidden; one drawing per bit of the texts' numbers tells which text
each such pixel belongs to. A text wrapped over several lines gets one box per
visual line. Texts that end up out of sight (rows scrolled away) have no
pixels and leave the truth.
"""

import concurrent.futures
import contextlib
import hashlib
import html
import json
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time

from text_sources import TextPools, visible_length

HERE = os.path.dirname(os.path.abspath(__file__))

WIDGETS = ("list", "list-tight", "checklist", "form", "dialog", "input")
LANGUAGES = ("en", "zh_CN", "zh_TW", "mixed")
SIZES = (10, 11, 12, 13, 14, 16)  # points
# How the screen scales: font resolution (Xft DPI) or GTK's window scale.
SCALES = ("96dpi", "120dpi", "2x")
FONTS = ("DejaVu Sans", "Noto Sans CJK SC", "Nimbus Sans")

LOCALES = {"en": "en_US.UTF-8", "zh_CN": "zh_CN.UTF-8", "zh_TW": "zh_TW.UTF-8", "mixed": "zh_CN.UTF-8"}
PANGO_LANG = {"en": "en", "zh_CN": "zh-CN", "zh_TW": "zh-TW"}

SCREEN = (2600, 1800)  # the Xvfb screen; every window fits with room to spare
# Characters yad reads as separators in its arguments, or that a shell-like
# reader of the text would take for options.
_YAD_UNSAFE = re.compile(r"[:!|\\]|^-")


def size_bucket(points):
    if points <= 11:
        return "10-11pt"
    if points <= 13:
        return "12-13pt"
    return "14-16pt"


def page_plan():
    """One window per widget kind and language; theme, size, scale and font
    rotate so that each widget and each language meets both themes and every
    scale, and each language every size."""
    plan = []
    for wi, widget in enumerate(WIDGETS):
        for li, lang in enumerate(LANGUAGES):
            scale = SCALES[(2 * wi + li) % len(SCALES)]
            size = SIZES[(wi + 5 * li) % len(SIZES)]
            if scale == "2x":
                size = min(size, 12)  # a doubled 16 pt window would not fit the screen
            plan.append({
                "name": f"gtk-{widget}-{lang}",
                "kind": "gtk",
                "widget": widget,
                "lang": lang,
                "theme": "dark" if (wi + li) % 2 else "light",
                "size": size,
                "scale": scale,
                "font": FONTS[(wi + 2 * li) % len(FONTS)],
            })
    return plan


def selected_pages(only=None):
    return [p for p in page_plan() if not only or only in p["name"] or only == p["theme"]]


class Unit:
    """One piece of text on screen. `hide_css` is the CSS rule that hides it
    when Pango markup cannot (None: it is drawn from markup)."""

    def __init__(self, number, text, lang, column, hide_css=None):
        self.number, self.text, self.lang, self.column, self.hide_css = number, text, lang, column, hide_css

    def markup(self, hidden):
        alpha = ' alpha="1"' if self.number in hidden else ""
        return f'<span lang="{PANGO_LANG[self.lang]}"{alpha}>{html.escape(self.text, quote=False)}</span>'


class Window:
    """A yad command line whose texts are Units: argv(hidden) is the command
    with the texts numbered in `hidden` drawn invisible, css(hidden) the
    style sheet that goes with it."""

    def __init__(self, entry, pools):
        self.entry = entry
        self.pools = pools
        self.rng = random.Random("tarnwick-ocr-bench/gtk/1/" + entry["name"])
        self.used = set()
        self.units = []
        self.parts = []  # str, or a list of str and Unit (one markup argument)
        self.style = ""
        # The CSS that hides the window's controls (check boxes, a dialog's
        # icon) and nothing else, and what they are: one more drawing with
        # it tells their pixels, so their boxes go into the truth as
        # controls.
        self.control_css, self.control_kind = "", None

    # Text -----------------------------------------------------------------

    def lang(self):
        if self.entry["lang"] == "mixed":
            return self.rng.choice(("en", "zh_CN", "zh_TW"))
        return self.entry["lang"]

    def _fresh(self, pool, longest=None):
        pool = [t for t in pool if not _YAD_UNSAFE.search(t) and (not longest or visible_length(t) <= longest)]
        for _ in range(50):
            text = self.rng.choice(pool)
            if text not in self.used:
                break
        self.used.add(text)
        return text

    def unit(self, column, kind="label", longest=None, hide_css=None, lang=None):
        lang = lang or self.lang()
        if kind == "paragraph":  # a long message: a few sentences in a row
            parts = [self._fresh(self.pools.sentences[lang]) for _ in range(self.rng.randint(2, 3))]
            text = ("" if lang != "en" else " ").join(
                p if p[-1] in ".!?。！？" else p + ("." if lang == "en" else "。") for p in parts)
        else:
            text = self._fresh((self.pools.sentences if kind == "sentence" else self.pools.labels)[lang], longest)
        u = Unit(len(self.units) + 1, text, lang, column, hide_css)
        self.units.append(u)
        return u

    # Pieces ---------------------------------------------------------------

    def buttons(self, count):
        for i in range(count):
            u = self.unit(f"b{i}", longest=14, hide_css=f"buttonbox button:nth-child({i + 1}) label")
            self.parts.append(f"--button={u.text}:{i}")

    def em(self):
        """The text size in pixels, as drawn."""
        dpi = 120 if self.entry["scale"] == "120dpi" else 96
        return self.entry["size"] * dpi / 72

    def width_for(self, characters):
        """A window width in GTK's (unscaled) pixels for a line of so many
        visible characters (a Chinese character counts two)."""
        return int(characters * 0.62 * self.em())

    # Windows --------------------------------------------------------------

    def list_window(self, tight=False, check=False):
        columns = self.rng.choice((3, 4)) if self.entry["scale"] != "2x" else 3
        rows = self.rng.randint(9, 14)
        longest = [self.rng.choice((12, 18, 24)) for _ in range(columns)]
        headers = [self.unit(f"c{j}", longest=12,
                             hide_css=f"treeview header button:nth-child({j + 1 + check}) label")
                   for j in range(columns)]
        if check:
            self.parts.append("--checklist")
            self.parts.append("--column=")  # the check boxes' column, without a title
            self.hide_controls(HIDE_CHECKS, "check")
        self.parts += [f"--column={h.text}" for h in headers]
        for i in range(rows):
            if check:
                self.parts.append(self.rng.choice(("TRUE", "FALSE")))
            for j in range(columns):
                self.parts.append(["", self.unit(f"c{j}", longest=longest[j])])
        if tight:
            # A compact list: cells without the theme's extra spacing, so
            # that neighbouring columns stand a few pixels apart.
            self.style += "treeview.view { -GtkTreeView-horizontal-separator: 0; }\n"
        self.parts.append("--list")
        width = int(self.width_for(sum(longest) + 3 * columns) * 0.85) + 40
        height = int((rows + 1) * 1.9 * self.em()) + 90
        self.parts += [f"--width={width}", f"--height={height}"]
        self.buttons(2)

    def form(self):
        heading = self.unit("main", "sentence")
        self.parts += ["--form", ["--text=", heading]]
        fields, values, child = [], [], 0
        for i in range(self.rng.randint(5, 8)):
            kind = self.rng.choice(("entry", "entry", "entry", "ro", "check"))
            if kind == "check":
                self.hide_controls(HIDE_CHECKS, "check")
                child += 1
                u = self.unit("field", hide_css=f"grid > checkbutton:nth-child({child}) label")
                fields.append(f"--field={u.text}:CHK")
                values.append(self.rng.choice(("TRUE", "FALSE")))
                continue
            label = self.unit("label", longest=20)
            child += 2
            value = self.unit("field", "sentence" if self.rng.random() < 0.3 else "label",
                              hide_css=f"grid > entry:nth-child({child}), grid > entry:nth-child({child}) selection")
            fields.append(["--field=", label, ":RO" if kind == "ro" else ""])
            values.append(value.text)
        self.parts += fields + values
        longest = max(visible_length(u.text) for u in self.units)
        self.parts.append(f"--width={self.width_for(min(longest, 70) + 24)}")
        self.buttons(2)

    def dialog(self):
        image = self.rng.choice(("dialog-question", "dialog-information", "dialog-warning", "dialog-error"))
        paragraphs = [self.unit("main", "paragraph")] + [self.unit("main", "sentence")
                                                          for _ in range(self.rng.randint(0, 2))]
        text = ["--text="]
        for i, p in enumerate(paragraphs):
            text += (["\n\n"] if i else []) + [p]
        self.parts += [f"--image={image}", text, f"--width={self.width_for(self.rng.choice((40, 56)))}"]
        self.hide_controls("image { opacity: 0; }", "icon")
        self.buttons(self.rng.choice((1, 2, 3)))

    def entry_window(self):
        prompt = self.unit("main", "sentence" if self.rng.random() < 0.5 else "label")
        value = self.unit("field", hide_css="entry, entry selection")
        self.parts += ["--entry", ["--text=", prompt], f"--entry-text={value.text}",
                       f"--width={self.width_for(max(40, visible_length(value.text) + 8))}"]
        self.buttons(2)

    def hide_controls(self, css, kind):
        self.control_css, self.control_kind = css + "\n", kind

    def build(self):
        widget = self.entry["widget"]
        if widget.startswith("list") or widget == "checklist":
            self.list_window(tight=widget == "list-tight", check=widget == "checklist")
        elif widget == "form":
            self.form()
        elif widget == "dialog":
            self.dialog()
        else:
            self.entry_window()
        return self

    # Drawing --------------------------------------------------------------

    def argv(self, title, hidden):
        argv = ["yad", f"--title={title}", "--center", "--borders=10"]
        for part in self.parts:
            if isinstance(part, str):
                argv.append(part)
            else:  # an option's prefix, then markup: literal strings and texts
                argv.append(part[0] + "".join(p if isinstance(p, str) else p.markup(hidden) for p in part[1:]))
        return argv

    def css(self, hidden):
        # No text shadows (Adwaita dark draws one under button labels): GTK
        # drops them from some labels when another text's markup changes,
        # which would make drawings of one window differ outside the texts.
        rules = ["* { text-shadow: none; -gtk-icon-shadow: none; }", self.style]
        for u in self.units:
            if u.hide_css and u.number in hidden:
                rules.append(f"{u.hide_css} {{ color: transparent; text-shadow: none; }}")
        if CONTROLS in hidden:
            rules.append(self.control_css)
        return "\n".join(rules) + "\n"


# In a set of hidden texts: the window's controls are hidden as well.
CONTROLS = "controls"
# Check boxes, in lists and forms, drawn as nothing: GTK's `opacity` does not
# reach the check nodes of a list's cells, so every part of their drawing
# goes transparent instead.
HIDE_CHECKS = ("check, check:checked { -gtk-icon-source: none; background-image: none; background-color: transparent; "
               "border-color: transparent; box-shadow: none; color: transparent; outline-color: transparent; }")


def control_boxes(shown, bare, width):
    """The boxes (left, top, right, bottom) of the controls, from a drawing
    with them and one without: groups of changed pixels at most two pixels
    apart (a tick inside its box, the parts of an icon)."""
    changed, row = set(), 3 * width
    for start in range(0, len(shown), row):
        if shown[start:start + row] != bare[start:start + row]:  # most rows hold no control
            changed.update(i // 3 for i in range(start, start + row, 3) if shown[i:i + 3] != bare[i:i + 3])
    boxes = []
    while changed:
        stack = [changed.pop()]
        left = right = stack[0] % width
        top = bottom = stack[0] // width
        count = 0
        while stack:
            y, x = divmod(stack.pop(), width)
            count += 1
            left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
            for dy in range(-2, 3):
                for dx in range(-2, 3):
                    if 0 <= x + dx < width:
                        n = (y + dy) * width + x + dx
                        if n in changed:
                            changed.remove(n)
                            stack.append(n)
        if count >= 4:  # not a stray pixel of anti-aliasing
            boxes.append([left, top, right + 1, bottom + 1])
    return sorted(boxes, key=lambda b: (b[1], b[0]))


def bits_for(count):
    """Drawings needed to tell `count` texts apart: numbers 1..count must fit
    in codes that are neither all zeros nor all ones."""
    bits = 1
    while (1 << bits) - 2 < count:
        bits += 1
    return bits


FIRST_DISPLAY = 180  # far above the displays people and test suites use


def start_xvfb():
    """Starts Xvfb on the first free display number from FIRST_DISPLAY on and
    returns (process, number); Xvfb itself reports when it is ready."""
    for number in range(FIRST_DISPLAY, FIRST_DISPLAY + 100):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        read, write = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            ready = f.readline().strip()
        if ready:
            return server, ready
        server.wait()  # taken by someone else meanwhile: try the next one
    raise RuntimeError("Xvfb did not start on any display from :%d" % FIRST_DISPLAY)


class Display:
    """A private Xvfb display with openbox, for one drawing at a time."""

    def __init__(self, scratch):
        self.home = tempfile.mkdtemp(prefix="gtk-home-", dir=scratch)
        for sub in ("run", "cache", "data"):
            os.makedirs(os.path.join(self.home, sub), mode=0o700)
        self.server, number = start_xvfb()
        self.display = ":" + number
        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display, "HOME": self.home,
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"), "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"), "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11",
            "GSETTINGS_BACKEND": "memory", "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        }
        self.wm = subprocess.Popen(["openbox"], env=dict(self.base_env, XDG_CONFIG_HOME=self.home),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The pointer rests in a corner, over no window, so nothing is hovered.
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=self.base_env, check=False)
        self.count = 0

    def close(self):
        for process in (self.wm, self.server):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()

    def draw(self, window, hidden, settings):
        """Shows the window with the given texts hidden and returns its
        (width, height, RGB bytes)."""
        self.count += 1
        title = f"tarnwick-bench-{os.getpid()}-{self.count}"
        config = os.path.join(self.home, f"config-{self.count}")
        os.makedirs(os.path.join(config, "gtk-3.0"))
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write(settings)
        with open(os.path.join(config, "gtk-3.0", "gtk.css"), "w") as f:
            f.write(window.css(hidden))
        entry = window.entry
        env = dict(self.base_env, XDG_CONFIG_HOME=config, LANG=LOCALES[entry["lang"]], LC_ALL=LOCALES[entry["lang"]],
                   GTK_THEME="Adwaita:dark" if entry["theme"] == "dark" else "Adwaita")
        if entry["scale"] == "2x":
            env["GDK_SCALE"] = "2"
        process = subprocess.Popen(window.argv(title, hidden), env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            return self._capture(title, env, process)
        finally:
            process.kill()
            process.wait()
            shutil.rmtree(config, ignore_errors=True)

    def _capture(self, title, env, process):
        geometry, deadline = None, time.monotonic() + 20
        while geometry is None:
            if process.poll() is not None or time.monotonic() > deadline:
                err = process.stderr.read().decode("utf-8", "replace").strip()
                raise RuntimeError(f"yad showed no window ({err or 'no message'})")
            time.sleep(0.03)
            info = subprocess.run(["xwininfo", "-name", title], env=env, capture_output=True, text=True).stdout
            if "IsViewable" in info:
                window_id = re.search(r"Window id: (0x[0-9a-f]+)", info).group(1)
                geometry = {k: int(v) for k, v in
                            re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        x, y = geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]
        w, h = geometry["Width"], geometry["Height"]
        if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
            raise RuntimeError(f"window {w}x{h}+{x}+{y} does not fit the screen")
        # The window must have the focus: an unfocused GTK window is drawn in
        # its backdrop colours (and the window manager may not focus a new
        # window while the last one is still closing).
        subprocess.run(["timeout", "10", "xdotool", "windowactivate", "--sync", window_id], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # GTK draws a frame or two after mapping: take pictures until three
        # in a row agree.
        shots, deadline = [], time.monotonic() + 10
        time.sleep(0.1)
        while True:
            time.sleep(0.05)
            shots.append(subprocess.run(["import", "-silent", "-window", window_id, "-depth", "8", "rgb:-"],
                                        env=env, capture_output=True).stdout)
            if len(shots) >= 3 and shots[-1] == shots[-2] == shots[-3] and len(shots[-1]) == w * h * 3:
                return w, h, shots[-1]
            if time.monotonic() > deadline:
                raise RuntimeError("the window did not settle")


class DisplayPool:
    """`count` private displays (none for 0) whose homes are in a scratch
    folder of their own, each lent to one drawing thread at a time; closed,
    and the folder removed, on the way out, also when a drawing fails."""

    def __init__(self, count, prefix, env=None):
        self.scratch = tempfile.mkdtemp(prefix=prefix)
        self.displays = []
        try:
            for _ in range(count):
                self.displays.append(Display(self.scratch))
                self.displays[-1].base_env.update(env or {})
        except BaseException:
            self.close()
            raise
        self.free = list(self.displays)

    @contextlib.contextmanager
    def lease(self):
        display = self.free.pop()
        try:
            yield display
        finally:
            self.free.append(display)

    def close(self):
        for display in self.displays:
            display.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def settings_ini(entry):
    lines = ["[Settings]", f"gtk-font-name={entry['font']} {entry['size']}", "gtk-cursor-blink=false",
             "gtk-enable-animations=false", "gtk-xft-antialias=1", "gtk-xft-hinting=1",
             "gtk-xft-hintstyle=hintslight", "gtk-xft-rgba=none"]
    if entry["scale"] == "120dpi":
        lines.append(f"gtk-xft-dpi={120 * 1024}")
    return "\n".join(lines) + "\n"


def owners(drawings, count, bits):
    """Which text each pixel belongs to: drawings are [all shown, all hidden,
    bit 0, bit 1, ...] as RGB bytes; returns ({unit number: [pixel index]},
    the number of pixels that differ between the first two drawings, and how
    many of them match neither in some drawing: a drawing whose layout was
    not final, or two texts sharing a pixel)."""
    shown, blank = drawings[0], drawings[1]
    pixels, ink, stray = {}, 0, 0
    for i in range(0, len(shown), 3):
        here = shown[i:i + 3]
        if here == blank[i:i + 3]:
            continue
        ink += 1
        code = 0
        for b in range(bits):
            drawn = drawings[2 + b][i:i + 3]
            if drawn == here:
                code |= 1 << b
            elif drawn != blank[i:i + 3]:
                code = -1
                stray += 1
                break
        if 1 <= code <= count:
            pixels.setdefault(code, []).append(i // 3)
    return pixels, ink, stray


def line_boxes(indices, width):
    """The boxes (left, top, right, bottom) of a text's visual lines, from
    its pixel indices: bands of rows with ink, a band too thin for a line of
    text (the dots of an umlaut, a rule) joined to its neighbour."""
    rows = {}
    for i in indices:
        y, x = divmod(i, width)
        lo, hi = rows.get(y, (x, x))
        rows[y] = (min(lo, x), max(hi, x))
    bands = []
    for y in sorted(rows):
        if bands and y == bands[-1][1] + 1:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    tallest = max(b[1] - b[0] + 1 for b in bands)
    merged = []
    for band in bands:
        thin = band[1] - band[0] + 1 < 0.45 * tallest
        if merged and (thin or merged[-1][2]) and band[0] - merged[-1][1] - 1 <= 0.4 * tallest:
            merged[-1][1] = band[1]
            merged[-1][2] = thin and merged[-1][2]
        else:
            merged.append([band[0], band[1], thin])
    boxes = []
    for top, bottom, _ in merged:
        left = min(rows[y][0] for y in range(top, bottom + 1) if y in rows)
        right = max(rows[y][1] for y in range(top, bottom + 1) if y in rows)
        boxes.append([left, top, right + 1, bottom + 1])
    return boxes


def write_png(path, width, height, rgb):
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", path], input=rgb, check=True)


def generator_digest():
    digest = hashlib.sha256()
    for name in ("gtk_pages.py", "text_sources.py"):
        with open(os.path.join(HERE, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:16]


def draw_all(window, display, count, bits, tries=3):
    """Draws the window once per set of hidden texts, and once more with
    everything shown, to be sure the first drawing was final; on a loaded
    machine GTK may show a window before its last layout pass, so a set of
    drawings that do not agree is drawn again."""
    everything = {u.number for u in window.units}
    hidden_sets = [set(), everything] + [{n for n in everything if not n >> b & 1} for b in range(bits)]
    if window.control_css:
        hidden_sets.append({CONTROLS})
    hidden_sets.append(set())
    settings = settings_ini(window.entry)
    for _ in range(tries):
        drawn = [display.draw(window, hidden, settings) for hidden in hidden_sets]
        size = drawn[0][:2]
        if any(d[:2] != size for d in drawn) or drawn[0][2] != drawn[-1][2]:
            continue
        pixels, ink, stray = owners([d[2] for d in drawn[:2 + bits]], count, bits)
        if stray <= 0.002 * ink:
            controls = control_boxes(drawn[0][2], drawn[-2][2], size[0]) if window.control_css else []
            return size, drawn[0][2], pixels, controls, len(drawn)
    raise RuntimeError(f"{window.entry['name']}: the drawings of the window do not agree")


def render(entry, pools, display, out_dir):
    """Draws one window as often as its texts need and writes NAME.png and
    NAME.json; returns the truth."""
    window = Window(entry, pools).build()
    count = len(window.units)
    (width, height), rgb, pixels, controls, drawings = draw_all(window, display, count, bits_for(count))
    units = []
    for u in window.units:
        if u.number in pixels:
            boxes = line_boxes(pixels[u.number], width)
            units.append({"text": u.text, "lang": u.lang, "column": u.column, "boxes": boxes})
    png = os.path.join(out_dir, entry["name"] + ".png")
    write_png(png, width, height, rgb)
    controls = [{"type": "control", "control": window.control_kind, "x": b[0], "y": b[1], "w": b[2] - b[0],
                 "h": b[3] - b[1]} for b in controls]
    truth = dict(entry, screen=[width, height], units=units, regions=[[0, 0, width, height]], controls=controls,
                 hidden_units=count - len(units), drawings=drawings, generator=generator_digest())
    with open(os.path.join(out_dir, entry["name"] + ".json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)
    return truth


def missing_tools():
    return [t for t in ("Xvfb", "openbox", "yad", "xdotool", "xwininfo", "import", "convert") if shutil.which(t) is None]


def generate(out_dir, only=None, jobs=4):
    """Draws every planned window into out_dir (NAME.png, NAME.json), on a
    few private displays at once; returns the truths in plan order."""
    missing = missing_tools()
    if missing:
        raise RuntimeError(f"{', '.join(missing)} missing (tools/install-deps.sh bench installs them)")
    pools = TextPools()
    pools.check()
    plan = selected_pages(only)
    os.makedirs(out_dir, exist_ok=True)
    with DisplayPool(min(jobs, len(plan)) or 1, "ocr-bench-gtk-") as displays:

        def draw(entry):
            with displays.lease() as display:
                return render(entry, pools, display, out_dir)

        with concurrent.futures.ThreadPoolExecutor(len(displays.displays)) as pool:
            return list(pool.map(draw, plan))


if __name__ == "__main__":
    # A bench stopped with SIGTERM still closes its X servers and scratch
    # folders on the way out.
    import sys
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    target = sys.argv[1] if len(sys.argv) > 1 else "ocr-bench-gtk-pages"
    started = time.monotonic()
    for t in generate(os.path.abspath(target), sys.argv[2] if len(sys.argv) > 2 else None):
        print(f'{t["name"]:24} {t["theme"]:5} {t["size"]:3}pt {t["scale"]:6} {t["screen"][0]}x{t["screen"][1]} '
              f'{len(t["units"]):4} texts, {t["hidden_units"]} out of sight, {t["drawings"]} drawings')
    print(f"{time.monotonic() - started:.1f} s")
