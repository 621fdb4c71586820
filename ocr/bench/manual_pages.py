"""The bench's manual pages: running text as users meet it, installed HTML
manuals drawn by headless Chromium with the browser's own default fonts and
sizes (the page's own HTML, and its own stylesheet where it links one that is
installed), one window of prose per page.

Each page is a copy of one manual page with three things added: a <base>
pointing at its folder (its stylesheet and images load as they would), a
style that hides what the truth does not hold (images, rules, list markers,
generated content, form controls) without moving anything, and
manual_truth.js, which opens the window at the first paragraph of prose and
measures every visual line in it.

The pages are fixed by what is installed: the manuals' files are listed in
sorted order, those that are mostly tables, code or pictures are skipped, and
a fixed seed per manual picks among the rest.
"""

import concurrent.futures
import hashlib
import html.parser
import json
import os
import random
import re
import shutil
import subprocess
import tempfile
import urllib.parse

import pages

HERE = os.path.dirname(os.path.abspath(__file__))
DOC_DIR = "/usr/share/doc"

# The manuals (all from tools/install-deps.sh bench): a short name, the
# folder under /usr/share/doc and the pattern of its page files. Between them
# they set text in the browser's default serif (Texinfo and plain DocBook
# pages) and in the sans faces their own stylesheets ask for.
MANUALS = (
    ("gettext", "gettext", r"gettext_\d+\.html"),
    ("libffi", "libffi-dev/html", r"[\w-]+\.html"),
    ("valgrind", "valgrind/html", r"[\w.-]+\.html"),
    ("maint-guide", "maint-guide/html", r"\w+\.en\.html"),
    ("espeak-ng", "espeak-ng/docs", r"\w+\.html"),
    ("bash", "bash-doc", r"bash\w*\.html"),
)
PACKAGES = tuple(name for name, _, _ in MANUALS)
PAGES_PER_MANUAL = 3
MINIMUM_MANUALS = 4
SCREENS = pages.SCREENS

# A page qualifies when most of its text is prose (paragraphs, list items,
# definitions) and there is enough of it to fill a window; licences, news
# and the like are not manuals.
PROSE_MIN_CHARS = 2500
PROSE_MIN_SHARE = 0.75
CODE_MAX_SHARE = 0.2
TABLE_MAX_SHARE = 0.1
PICTURES_MAX = 2
NOT_A_MANUAL = re.compile(r"licen[cs]e|copying|news|changelog|authors", re.I)

# Shares of the window's characters set in monospace, for the table's groups.
MONOSPACE_BUCKETS = ("0-5%", "5-15%", "15%+")

# Hides what the truth does not hold; visibility and colour only, so the
# layout stays as the page's own.
HIDE_STYLE = """<style>
img, svg, canvas, video, object, embed, iframe, input, button, select, textarea, hr { visibility: hidden !important; }
::before, ::after { visibility: hidden !important; }
::marker { color: transparent !important; }
li { list-style-image: none !important; }
[data-bench-hidden] { visibility: hidden !important; }
[data-bench-hidden] [data-bench-unit]:not([data-bench-hidden]) { visibility: visible !important; }
</style>"""


class _Composition(html.parser.HTMLParser):
    """Counts a page's characters by what holds them: prose, code (pre and
    DocBook's literal layouts), tables and the rest; and its pictures outside
    tables (the navigation icons of a DocBook page sit in one)."""

    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "wbr"}
    CODE_CLASSES = {"literallayout", "programlisting", "screen", "synopsis"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.counts = {"prose": 0, "code": 0, "table": 0, "other": 0}
        self.pictures = 0

    def handle_starttag(self, tag, attrs):
        if tag == "img" and not any(t == "table" for t, _ in self.stack):
            self.pictures += 1
        if tag in self.VOID:
            return
        classes = set((dict(attrs).get("class") or "").split())
        self.stack.append((tag, bool(classes & self.CODE_CLASSES)))

    def handle_endtag(self, tag):
        if any(t == tag for t, _ in self.stack):
            while self.stack and self.stack.pop()[0] != tag:
                pass

    def handle_data(self, data):
        n = len(" ".join(data.split()))
        tags = {t for t, _ in self.stack}
        if not n or tags & {"head", "title", "script", "style"}:
            return
        if "pre" in tags or any(code for _, code in self.stack):
            self.counts["code"] += n
        elif "table" in tags:
            self.counts["table"] += n
        elif tags & {"p", "li", "dd", "dt", "blockquote"}:
            self.counts["prose"] += n
        else:
            self.counts["other"] += n


def composition(text):
    """A page's characters by kind (prose, code, table, other) and its
    pictures."""
    parser = _Composition()
    parser.feed(text)
    return parser.counts, parser.pictures


def is_prose(counts, pictures):
    total = sum(counts.values()) or 1
    return (counts["prose"] >= PROSE_MIN_CHARS and counts["prose"] >= PROSE_MIN_SHARE * total
            and counts["code"] <= CODE_MAX_SHARE * total and counts["table"] <= TABLE_MAX_SHARE * total
            and pictures <= PICTURES_MAX)


def manual_pages_of(folder, pattern):
    """The page files of one manual that are running prose, sorted."""
    if not os.path.isdir(folder):
        return []
    found = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not re.fullmatch(pattern, name) or NOT_A_MANUAL.search(name) or not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            if is_prose(*composition(f.read())):
                found.append(path)
    return found


_PLAN = {}


def page_plan(doc_dir=DOC_DIR):
    """Three pages per installed manual, each manual's picked with its own
    seed; the screens alternate so that every manual meets both."""
    if doc_dir in _PLAN:
        return _PLAN[doc_dir]
    plan = []
    for k, (package, folder, pattern) in enumerate(MANUALS):
        files = manual_pages_of(os.path.join(doc_dir, folder), pattern)
        rng = random.Random("tarnwick-ocr-bench/manual/1/" + package)
        picked = sorted(rng.sample(files, min(PAGES_PER_MANUAL, len(files))))
        for j, path in enumerate(picked):
            stem = os.path.basename(path).split(".")[0]
            plan.append({"name": f"manual-{package}-{stem}", "layout": "manual", "lang": "en", "theme": "light",
                         "package": package, "source": path, "screen": SCREENS[(j + k) % 2]})
    _PLAN[doc_dir] = plan
    return plan


def selected_pages(only=None):
    return pages.matching(page_plan(), only)


def check(plan):
    """Raises unless enough manuals are installed to make the kind."""
    found = sorted({p["package"] for p in plan})
    if len(found) < MINIMUM_MANUALS:
        raise RuntimeError(f"only {len(found)} of the HTML manuals the manual pages read are installed "
                           f"({', '.join(found) or 'none'} of {', '.join(PACKAGES)}): "
                           "install the packages in tools/install-deps.sh bench")


def generator_digest():
    """Identifies the code that draws the pages and the manuals they show,
    so that pages drawn by an older version or from other files are drawn
    again."""
    digest = hashlib.sha256()
    for name in ("manual_pages.py", "manual_truth.js", "pages.py"):
        with open(os.path.join(HERE, name), "rb") as f:
            digest.update(f.read())
    for entry in page_plan():
        status = os.stat(entry["source"])
        digest.update(f"{entry['source']} {status.st_size} {status.st_mtime_ns}".encode())
    return digest.hexdigest()[:16]


def page_html(source_bytes, source_dir, script):
    """The manual's own HTML with the bench's additions: a <base> at its
    folder and the hiding style first in its head, the measuring script at the
    end of its body. Bytes stay bytes: the page keeps its own encoding."""
    base = f'<base href="file://{urllib.parse.quote(source_dir)}/">'.encode() + HIDE_STYLE.encode()
    head = re.search(rb"<head\b[^>]*>", source_bytes, re.I) or re.search(rb"<html\b[^>]*>", source_bytes, re.I) \
        or re.search(rb"<!doctype[^>]*>", source_bytes, re.I)
    at = head.end() if head else 0
    page = source_bytes[:at] + base + source_bytes[at:]
    tail = b"<script>" + script.encode() + b"</script>"
    end = page.lower().rfind(b"</body>")
    return page[:end] + tail + page[end:] if end >= 0 else page + tail


_CONSOLE = re.compile(r'"BENCH-(LINE|REGION|DONE|RESIZED) ([^"\s]*)"')


def face_of(family):
    """serif, sans or mono, from the CSS font-family list of the text."""
    first = family.split(",")[0].strip().strip("\"'").lower()
    if re.search(r"mono|courier", first):
        return "mono"
    return "sans" if re.search(r"sans|arial|helvetica|verdana|geneva", first) else "serif"


def monospace_share(lines):
    """The share of the window's letters set in monospace."""
    total = mono = 0
    for line in lines:
        for word, flags in zip(line["text"].split(" "), line.get("words", [])):
            total += len(word)
            mono += len(word) if "m" in flags else 0
    return mono / total if total else 0.0


def monospace_bucket(share):
    return MONOSPACE_BUCKETS[0] if share < 0.05 else MONOSPACE_BUCKETS[1] if share < 0.15 else MONOSPACE_BUCKETS[2]


def render(entry, script, out_dir, digest):
    """Draws one page and returns its truth; raises if Chromium gave none or
    the text moved when the window took its final size."""
    name = entry["name"]
    html_path = os.path.join(out_dir, name + ".html")
    png_path = os.path.join(out_dir, name + ".png")
    with open(entry["source"], "rb") as f:
        source = f.read()
    width, height = entry["screen"]
    with open(html_path, "wb") as f:
        f.write(page_html(source, os.path.dirname(entry["source"]), f"const BENCH_SCREEN = [{width}, {height}];\n" + script))
    profile = tempfile.mkdtemp(prefix="ocr-bench-chromium-")
    try:
        result = subprocess.run(pages.chromium_command(html_path, png_path, entry["screen"], profile),
                                capture_output=True, text=True, errors="replace", timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    records = {"LINE": [], "REGION": [], "DONE": [], "RESIZED": []}
    for kind, payload in _CONSOLE.findall(result.stderr):
        records[kind].append(json.loads(urllib.parse.unquote(payload)))
    if not records["DONE"] or not os.path.exists(png_path):
        raise RuntimeError(f"chromium did not render {name} (exit status {result.returncode})")
    if any(r["moved"] for r in records["RESIZED"]):
        raise RuntimeError(f"{name}: the text moved when the window took its size")
    done = records["DONE"][0]
    lines = records["LINE"]
    if not lines:
        raise RuntimeError(f"{name}: no line of text in the window")
    share = monospace_share(lines)
    truth = dict(entry, screen=list(entry["screen"]), lines=lines, regions=records["REGION"],
                 hidden_units=done["dropped"], start=done["start"], face=face_of(done["family"]),
                 family=done["family"], size=done["size"], monospace=round(share, 4),
                 monospace_bucket=monospace_bucket(share), generator=digest)
    with open(os.path.join(out_dir, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)
    return truth


def generate(out_dir, only=None, jobs=6):
    """Writes NAME.html, NAME.png and NAME.json for every planned page into
    out_dir and returns the truths in plan order."""
    if shutil.which("chromium") is None:
        raise RuntimeError("chromium is not installed (tools/install-deps.sh bench installs it)")
    check(page_plan())
    # Without Liberation Serif, Chromium's default face (Times New Roman)
    # falls back to DejaVu Sans, and no page reads as a user's would.
    listed = subprocess.run(["fc-list", "Liberation Serif"], capture_output=True, text=True).stdout
    if not listed.strip():
        raise RuntimeError("the Liberation fonts are missing (fonts-liberation; tools/install-deps.sh bench installs it)")
    with open(os.path.join(HERE, "manual_truth.js"), encoding="utf-8") as f:
        script = f.read()
    digest = generator_digest()
    os.makedirs(out_dir, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(lambda entry: render(entry, script, out_dir, digest), selected_pages(only)))


if __name__ == "__main__":
    import sys
    target = sys.argv[1] if len(sys.argv) > 1 else "ocr-bench-manual"
    for t in generate(os.path.abspath(target), sys.argv[2] if len(sys.argv) > 2 else None):
        print(f'{t["name"]:34} {t["screen"][0]}x{t["screen"][1]} {t["face"]:5} {t["size"]:4}px '
              f'{len(t["lines"]):3} lines, monospace {100 * t["monospace"]:4.1f}%, {t["hidden_units"]} hidden')
