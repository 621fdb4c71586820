"""The benchmark's mixed pages: Chinese text with Latin words, commands,
options, paths and ASCII marks in it, and English lines with commas,
brackets and quotes of both kinds, as text viewers show installed files.

The lines are those of real files on the machine, each kept as it is (no
wrapping, every space, full-width or ASCII marks and curly or straight quotes
as the file has them): the zh_CN and zh_TW message catalogs under
/usr/share/locale (translations that hold Latin text, line by line, and a few
messages as a .po file shows them, `msgstr "  -a, --all ...\\n"`), Vim's
Chinese tutorials, and the Debian changelogs and NEWS files under
/usr/share/doc (quoted words, bracketed notes, a maintainer's sign-off with
its date). A page is one file's worth of such lines, with its own seed.

Two viewers show them: a GTK text viewer (yad --text-info, a GtkTextView,
under Xvfb as gtk_pages.py draws its windows) and Chromium (a page of
preformatted lines, measured by truth.js), each in a proportional and a
monospace face, light and dark. The viewer's window is wider than the
longest line, so no line wraps and each line of the file is one line of the
truth. Where each GTK line landed is measured from the drawing: every line is
hidden in some drawings by moving it out of sight to the right (a run of
spaces before it: the line keeps its characters, so its height and the
layout of the others stay the same), and one drawing per bit of the lines'
numbers tells which line owns each pixel, as in gtk_pages.py.
"""

import concurrent.futures
import gzip
import hashlib
import html
import json
import os
import random
import re
import shutil
import signal
import tempfile
import time
import unicodedata

import gtk_pages
import pages
from text_sources import CATALOGS, LOCALE_DIR, read_catalog, visible_length

HERE = os.path.dirname(os.path.abspath(__file__))

VIEWERS = ("gtk", "browser")
LANGUAGES = ("zh_CN", "zh_TW", "en")
FACES = ("proportional", "monospace")
THEMES = ("light", "dark")
GTK_SIZES = (10, 11, 12)  # points, at 96 dpi
BROWSER_SIZES = (13, 14, 15, 16)  # CSS pixels
BROWSER_SCREEN = (1280, 800)
LONGEST = 80  # visible columns (a Chinese character counts two): every line fits the window
HTML_LANG = {"en": "en", "zh_CN": "zh-CN", "zh_TW": "zh-TW"}

# Vim's tutorials in Chinese (vim-runtime): running text about commands
# (`按下 x 鍵`, `請輸入 :wq`).
TUTORS = {"zh_CN": "tutor.zh_cn.utf-8", "zh_TW": "tutor.zh_tw.utf-8"}
VIM_DIR = "/usr/share/vim"
# Changelogs and NEWS files with English lines in quotes of both kinds,
# brackets and commas, and the sign-off lines of Debian changelogs.
DOC_DIR = "/usr/share/doc"
CHANGELOG_PACKAGES = (
    "coreutils", "dpkg", "diffutils", "grep", "sed", "tar", "findutils", "bash", "make", "gnupg", "wget",
    "apt", "libc6", "fontconfig", "dbus-daemon", "zstd", "libcrypt1", "gsettings-desktop-schemas", "libbsd0",
    "gettext", "gettext-base", "valgrind", "espeak-ng", "vim-runtime", "xterm", "openbox", "yad", "imagemagick",
    "libglib2.0-0", "libgtk-3-0", "shared-mime-info", "python3-httplib2", "tesseract-ocr", "opencc",
)
CHANGELOG_NAMES = ("changelog.gz", "changelog.Debian.gz", "NEWS.gz", "NEWS.Debian.gz")

_HAN = re.compile(r"[\u3400-\u9fff\uf900-\ufaff]")
_LATIN = re.compile(r"[A-Za-z]")
_CURLY = re.compile("[“”‘’]")
_STRAIGHT = re.compile("[\"']")
_SIGN_OFF = re.compile(r"^ -- .+<[^>]+@[^>]+>\s+\w{3}, +\d")
_HEADER = re.compile(r"^(Date|From|To|Cc|Subject|Received|Message-I[Dd]|Reply-To): ")


def size_bucket(size):
    return f"{size}pt" if size <= 12 else f"{size}px"


def page_plan():
    """One page per viewer, language, face and theme; text sizes rotate."""
    plan = []
    for vi, viewer in enumerate(VIEWERS):
        for li, lang in enumerate(LANGUAGES):
            for fi, face in enumerate(FACES):
                for ti, theme in enumerate(THEMES):
                    k = li + 2 * fi + ti
                    sizes = GTK_SIZES if viewer == "gtk" else BROWSER_SIZES
                    plan.append({"name": f"mixed-{viewer}-{lang}-{face[:4]}-{theme}", "kind": "mixed",
                                 "viewer": viewer, "lang": lang, "face": face, "theme": theme,
                                 "size": sizes[k % len(sizes)],
                                 # The GTK window's own settings (its interface font, the screen).
                                 "font": "Sans", "scale": "96dpi"})
    return plan


def selected_pages(only=None):
    return [p for p in page_plan() if not only or only in p["name"] or only == p["theme"]]


# Sources ----------------------------------------------------------------------

def shown(line):
    """A line of a file as a viewer shows it (tabs to spaces, the end's
    blanks dropped), or None when it holds characters no viewer draws as
    text or does not fit."""
    line = line.expandtabs(8).rstrip()
    if not line.strip() or "\ufffd" in line or visible_length(line) > LONGEST:
        return None
    if any(unicodedata.category(c)[0] == "C" for c in line):
        return None
    return line


def han_latin(line):
    return line is not None and _HAN.search(line) and _LATIN.search(line)


def po_quoted(text):
    """A catalog string as a .po file writes it: one quoted line per line of
    the string, each with its `\\n`, a multi-line string after an empty
    first one."""
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
    parts = escaped.split("\n")
    lines = [p + "\\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
    return [f'"{p}"' for p in lines]


def po_entry(original, translation):
    """The lines of one .po entry: msgid and msgstr, each quoted."""
    out = []
    for keyword, text in (("msgid", original), ("msgstr", translation)):
        quoted = po_quoted(text)
        if len(quoted) == 1:
            out.append(f"{keyword} {quoted[0]}")
        else:
            out.append(f'{keyword} ""')
            out += quoted
    return out


class Sources:
    """The lines the pages draw from, per language, sorted so that a seeded
    choice picks the same ones every run: Chinese lines with Latin text from
    the catalogs (`catalog`) and the tutorials (`tutor`), .po entries of
    multi-line messages (`po`, each a list of lines), and English lines with
    curly quotes, straight quotes, commas or brackets, and sign-offs and
    mail headers (`curly`, `straight`, `marks`, `mail`)."""

    def __init__(self, locale_dir=LOCALE_DIR, vim_dir=VIM_DIR, doc_dir=DOC_DIR):
        self.lines = {lang: {} for lang in LANGUAGES}
        for lang in ("zh_CN", "zh_TW"):
            catalog, entries = set(), set()
            for name in CATALOGS:
                path = os.path.join(locale_dir, lang, "LC_MESSAGES", name + ".mo")
                if not os.path.exists(path):
                    continue
                for original, translation in read_catalog(path):
                    for part in translation.split("\n"):
                        line = shown(part)
                        if han_latin(line) and visible_length(line.strip()) >= 10:
                            catalog.add(line)
                    entry = po_entry(original, translation)
                    if ("\n" in translation.rstrip("\n") and 3 <= len(entry) <= 9 and _HAN.search(translation)
                            and all(shown(e) == e for e in entry)):
                        entries.add(tuple(entry))
            tutor = set()
            for path in sorted(self._tutors(vim_dir, lang)):
                with open(path, encoding="utf-8", errors="replace") as f:
                    for raw in f:
                        line = shown(raw)
                        if han_latin(line):
                            tutor.add(line)
            self.lines[lang] = {"catalog": sorted(catalog), "tutor": sorted(tutor), "po": sorted(entries)}
        english = {"curly": set(), "straight": set(), "marks": set(), "mail": set()}
        for path in self._changelogs(doc_dir):
            with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
                for raw in f:
                    line = shown(raw)
                    if not line or _HAN.search(line) or not line.isprintable() or visible_length(line) < 24:
                        continue
                    if _SIGN_OFF.match(line) or _HEADER.match(line) and re.search(r"[,(<]", line):
                        english["mail"].add(line)
                    elif _CURLY.search(line):
                        english["curly"].add(line)
                    elif _STRAIGHT.search(line):
                        english["straight"].add(line)
                    elif re.search(r"[,(]", line):
                        english["marks"].add(line)
        self.lines["en"] = {k: sorted(v) for k, v in english.items()}

    @staticmethod
    def _tutors(vim_dir, lang):
        if not os.path.isdir(vim_dir):
            return []
        return [os.path.join(vim_dir, d, "tutor", TUTORS[lang]) for d in os.listdir(vim_dir)
                if os.path.isfile(os.path.join(vim_dir, d, "tutor", TUTORS[lang]))]

    @staticmethod
    def _changelogs(doc_dir):
        for package in CHANGELOG_PACKAGES:
            for name in CHANGELOG_NAMES:
                path = os.path.join(doc_dir, package, name)
                if os.path.isfile(path):
                    yield path

    def check(self):
        """Raises unless every pool can fill its pages."""
        need = {"zh_CN": {"catalog": 60, "tutor": 40, "po": 4}, "zh_TW": {"catalog": 60, "tutor": 40, "po": 4},
                "en": {"curly": 20, "straight": 30, "marks": 30, "mail": 12}}
        for lang, pools in need.items():
            for pool, minimum in pools.items():
                if len(self.lines[lang][pool]) < minimum:
                    raise RuntimeError(
                        f"too few {lang} lines of kind {pool} ({len(self.lines[lang][pool])}, at least {minimum}): "
                        "install the packages in tools/install-deps.sh bench (catalogs, vim-runtime, changelogs)")


def page_lines(entry, sources):
    """The file a page shows: blocks of lines from each source, a blank
    line between blocks, as a file of notes or a viewer's buffer holds
    them; the same every run."""
    rng = random.Random("tarnwick-ocr-bench/mixed/1/" + entry["name"])
    pools = sources.lines[entry["lang"]]
    used = set()

    def pick(pool, count):
        chosen = []
        for line in rng.sample(pools[pool], min(len(pools[pool]), 4 * count)):
            if line not in used and len(chosen) < count:
                used.add(line)
                chosen.append(line)
        return chosen

    if entry["lang"] == "en":
        blocks = [pick("curly", 6), pick("straight", 6), pick("marks", 5), pick("mail", 4)]
    else:
        entries = rng.sample(pools["po"], 2)
        po = entries[0] if len(entries[0]) + len(entries[1]) > 11 else list(entries[0]) + [""] + list(entries[1])
        blocks = [pick("tutor", 8), pick("catalog", 8), list(po)]
    rng.shuffle(blocks)
    out = []
    for block in blocks:
        out += ([""] if out else []) + list(block)
    return out


# The GTK viewer ---------------------------------------------------------------

HIDE_PAD = " " * 600  # moves a line out of the window to the right
# A last line of spaces longer than any hidden one, so that the horizontal
# scroll bar is the same in every drawing.
SCROLL_LINE = " " * 2400
GTK_FONTS = {"proportional": "Sans", "monospace": "Monospace"}


class Viewer:
    """A yad --text-info window showing the page's lines; argv(title,
    hidden) writes the file with the lines numbered in `hidden` moved out of
    sight and returns the command (the interface of gtk_pages.Window that
    gtk_pages.Display and draw_all use)."""

    control_css = ""

    def __init__(self, entry, lines, folder):
        self.entry, self.lines, self.folder = entry, lines, folder
        self.units = []
        self.line_units = []
        for line in lines:
            if line.strip():
                unit = gtk_pages.Unit(len(self.units) + 1, line, entry["lang"], "main")
                self.units.append(unit)
                self.line_units.append(unit)
            else:
                self.line_units.append(None)
        self.written = 0

    def em(self):
        return self.entry["size"] * 96 / 72

    def argv(self, title, hidden):
        self.written += 1
        path = os.path.join(self.folder, f"view-{self.written}.txt")
        with open(path, "w", encoding="utf-8") as f:
            for unit in self.line_units:
                f.write("" if unit is None else (HIDE_PAD if unit.number in hidden else "") + unit.text)
                f.write("\n")
            f.write(SCROLL_LINE + "\n")
        width = int(LONGEST * 0.7 * self.em()) + 80
        height = int((len(self.lines) + 2) * 1.7 * self.em()) + 60
        return ["yad", f"--title={title}", "--center", "--borders=0", "--no-buttons", "--text-info",
                f"--filename={path}", f"--fontname={GTK_FONTS[self.entry['face']]} {self.entry['size']}",
                f"--width={width}", f"--height={height}"]

    def css(self, hidden):
        return "* { text-shadow: none; -gtk-icon-shadow: none; }\n"


def render_gtk(entry, lines, display, out_dir, scratch):
    folder = tempfile.mkdtemp(prefix="view-", dir=scratch)
    viewer = Viewer(entry, lines, folder)
    count = len(viewer.units)
    (width, height), rgb, pixels, _, drawings = gtk_pages.draw_all(viewer, display, count,
                                                                    gtk_pages.bits_for(count))
    truth_lines = []
    for unit in viewer.units:
        if unit.number not in pixels:
            raise RuntimeError(f"{entry['name']}: line {unit.number} is out of sight ({unit.text!r})")
        # No line wraps, so a line whose ink falls in bands (a row of marks
        # above the letters) is still one line.
        left, top, right, bottom = union(gtk_pages.line_boxes(pixels[unit.number], width))
        if right > width - 24:
            raise RuntimeError(f"{entry['name']}: line {unit.number} reaches the window's right edge")
        truth_lines.append({"text": unit.text, "x": left, "y": top, "w": right - left, "h": bottom - top,
                            "column": "viewer/main", "lang": entry["lang"]})
    tops = [t["y"] for t in truth_lines]
    if tops != sorted(tops) or any(a["y"] + a["h"] > b["y"] + 2 for a, b in zip(truth_lines, truth_lines[1:])):
        raise RuntimeError(f"{entry['name']}: the measured lines overlap or are out of order")
    gtk_pages.write_png(os.path.join(out_dir, entry["name"] + ".png"), width, height, rgb)
    shutil.rmtree(folder, ignore_errors=True)
    return dict(entry, screen=[width, height], lines=truth_lines, regions=[{"x": 0, "y": 0, "w": width, "h": height}],
                controls=[], hidden_units=0, drawings=drawings, family=GTK_FONTS[entry["face"]])


def union(boxes):
    return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))


# The browser viewer -----------------------------------------------------------

BROWSER_FAMILIES = {
    "proportional": {"en": '"DejaVu Sans", sans-serif', "zh_CN": '"DejaVu Sans", "Noto Sans CJK SC", sans-serif',
                     "zh_TW": '"DejaVu Sans", "Noto Sans CJK TC", sans-serif'},
    "monospace": {"en": '"DejaVu Sans Mono", monospace',
                  "zh_CN": '"DejaVu Sans Mono", "Noto Sans Mono CJK SC", monospace',
                  "zh_TW": '"DejaVu Sans Mono", "Noto Sans Mono CJK TC", monospace'},
}
BROWSER_THEMES = {"light": ("#ffffff", "#1f1f1f"), "dark": ("#1e1f22", "#e3e3e3")}

BROWSER_TEMPLATE = """<!DOCTYPE html>
<html lang="{lang}"><head><meta charset="utf-8"><style>
html, body {{ margin: 0; width: {width}px; height: {height}px; overflow: hidden; }}
body {{ background: {background}; color: {colour}; font: {size}px/1.45 {family}; }}
.view {{ padding: 12px 16px; white-space: pre; height: 100%; box-sizing: border-box; overflow: hidden; }}
.view div {{ min-height: 1.45em; }}
</style></head>
<body><main class="view" data-region="content" data-clip>{lines}</main>
<script>
{script}
</script>
</body></html>
"""


def browser_html(entry, lines, script):
    background, colour = BROWSER_THEMES[entry["theme"]]
    # One element per line, nothing between them: the view keeps white space
    # as it is, so a line break between two lines would draw an empty line.
    rows = "".join(f'<div data-unit data-col="main">{html.escape(line, quote=False)}</div>' if line.strip()
                     else "<div></div>" for line in lines)
    return BROWSER_TEMPLATE.format(lang=HTML_LANG[entry["lang"]], width=BROWSER_SCREEN[0], height=BROWSER_SCREEN[1],
                                   background=background, colour=colour, size=entry["size"],
                                   family=BROWSER_FAMILIES[entry["face"]][entry["lang"]], lines=rows, script=script)


def render_browser(entry, lines, out_dir, script):
    page = dict(entry, screen=BROWSER_SCREEN, family=BROWSER_FAMILIES[entry["face"]][entry["lang"]])
    truth = pages.render(page, browser_html(entry, lines, script), out_dir)
    expected = [line for line in lines if line.strip()]
    if [t["text"] for t in truth["lines"]] != [" ".join(line.split()) for line in expected]:
        raise RuntimeError(f"{entry['name']}: Chromium's lines are not the file's (a line wrapped or was cut)")
    for t in truth["lines"]:
        t["lang"] = entry["lang"]
    return truth


# Drawing ----------------------------------------------------------------------

def generator_digest():
    digest = hashlib.sha256()
    for name in ("mixed_pages.py", "gtk_pages.py", "pages.py", "truth.js", "text_sources.py"):
        with open(os.path.join(HERE, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:16]


def finish(truth, lines, out_dir):
    """The truth as the bench reads it: each line's text as drawn (from
    Chromium with its spaces squeezed, as truth.js gives them), whether it
    has a wide blank, the file's lines and the generator."""
    # A line with a blank of three spaces or more (a listing's columns, an
    # option and its help) may be read as several observations.
    drawn = [line for line in lines if line.strip()]
    for t, line in zip(truth["lines"], drawn):
        t["gapped"] = re.search(r"\S {3,}\S", line) is not None
    truth = dict(truth, file=lines, generator=generator_digest())
    with open(os.path.join(out_dir, truth["name"] + ".json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)
    return truth


def generate(out_dir, only=None, jobs=4):
    """Draws every planned page into out_dir (NAME.png, NAME.json) and
    returns the truths in plan order."""
    plan = selected_pages(only)
    sources = Sources()
    sources.check()
    if any(e["viewer"] == "gtk" for e in plan) and gtk_pages.missing_tools():
        raise RuntimeError(f"{', '.join(gtk_pages.missing_tools())} missing (tools/install-deps.sh bench installs them)")
    if any(e["viewer"] == "browser" for e in plan) and shutil.which("chromium") is None:
        raise RuntimeError("chromium is not installed (tools/install-deps.sh bench installs it)")
    with open(os.path.join(HERE, "truth.js"), encoding="utf-8") as f:
        script = f.read()
    os.makedirs(out_dir, exist_ok=True)
    files = {e["name"]: page_lines(e, sources) for e in plan}
    gtk_plan = [e for e in plan if e["viewer"] == "gtk"]
    # Classic scroll bars: overlay ones fade in and out between drawings.
    with gtk_pages.DisplayPool(min(jobs, len(gtk_plan)), "ocr-bench-mixed-",
                               {"GTK_OVERLAY_SCROLLING": "0"}) as displays:

        def draw(entry):
            lines = files[entry["name"]]
            if entry["viewer"] == "browser":
                return finish(render_browser(entry, lines, out_dir, script), lines, out_dir)
            with displays.lease() as display:
                return finish(render_gtk(entry, lines, display, out_dir, displays.scratch), lines, out_dir)

        with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
            return list(pool.map(draw, plan))

if __name__ == "__main__":
    # A bench stopped with SIGTERM still closes its X servers and scratch
    # folders on the way out.
    import sys
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if len(sys.argv) > 1 and sys.argv[1] == "--sources":
        s = Sources()
        for lang, pools in s.lines.items():
            print(lang, {k: len(v) for k, v in pools.items()})
        sys.exit(0)
    target = sys.argv[1] if len(sys.argv) > 1 else "ocr-bench-mixed-pages"
    started = time.monotonic()
    for t in generate(os.path.abspath(target), sys.argv[2] if len(sys.argv) > 2 else None):
        print(f'{t["name"]:34} {t["size"]:3} {t["screen"][0]}x{t["screen"][1]} {len(t["lines"]):4} lines')
    print(f"{time.monotonic() - started:.1f} s")
