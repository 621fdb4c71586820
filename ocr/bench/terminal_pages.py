"""The benchmark's terminal windows: xterm showing a shell session, drawn under
a private Xvfb display.

Each page is one xterm (monospace text, every character one cell wide, Han
characters two) showing what a short shell session printed: prompts with
their commands, a directory listing in columns, build progress lines with
bracketed percentages, log and grep lines with numbers, and messages in the
page's language from the same catalogs as the other pages. Dark and light,
at several sizes. The truth is what was printed: the session's text is known
line by line, and each line's box follows from the terminal's grid (the
window's size less its border, over its columns and rows).
"""

import concurrent.futures
import hashlib
import json
import os
import random
import shutil
import subprocess
import tempfile
import time
import unicodedata

from gtk_pages import start_xvfb
from text_sources import TextPools

HERE = os.path.dirname(os.path.abspath(__file__))

LANGUAGES = ("en", "zh_CN", "zh_TW")
SIZES = (10, 11, 12, 13, 14, 16)  # points
THEMES = {"dark": ("#1d1f21", "#d0d0d0"), "light": ("#ffffff", "#1e1e1e")}
LOCALES = {"en": "en_US.UTF-8", "zh_CN": "zh_CN.UTF-8", "zh_TW": "zh_TW.UTF-8"}
WIDE_FONTS = {"en": "Noto Sans Mono CJK SC", "zh_CN": "Noto Sans Mono CJK SC", "zh_TW": "Noto Sans Mono CJK TC"}
COLUMNS, ROWS = 92, 26
BORDER = 4  # xterm's inner border, in pixels
PAGES_PER_LANGUAGE = 4


def size_bucket(points):
    return "10-11pt" if points <= 11 else "12-13pt" if points <= 13 else "14-16pt"


def terminal_plan():
    plan = []
    for li, lang in enumerate(LANGUAGES):
        for i in range(PAGES_PER_LANGUAGE):
            plan.append({"name": f"term-{lang}-{i + 1}", "kind": "terminal", "lang": lang,
                         "theme": "dark" if (i + li) % 2 else "light",
                         "size": SIZES[(i * 2 + li) % len(SIZES)]})
    return plan


def selected_pages(only=None):
    return [p for p in terminal_plan() if not only or only in p["name"] or only == p["theme"]]


def cells(text):
    """How many terminal cells the text takes: two for wide characters."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class Session:
    """The lines one shell session printed, from the page's own seed."""

    FILES = ("CMakeLists.txt", "README.md", "build", "docs", "main.cpp", "Makefile", "src", "tests",
             "tools", "config.yaml", "LICENSE", "setup.py", "package.json", "notes.txt", "data.csv",
             "parser.cpp", "parser.h", "vendor", "scripts", "index.html")
    WORDS = ("parser", "config", "network", "render", "session", "buffer", "queue", "server", "client",
             "cache", "worker", "loader", "image", "audio", "layout", "widget", "driver", "socket")

    def __init__(self, entry, pools):
        self.entry, self.pools = entry, pools
        self.rng = random.Random("tarnwick-ocr-bench/terminal/1/" + entry["name"])
        self.lines = []

    def message(self, longest):
        lang = self.entry["lang"]
        pool = [t for t in self.pools.sentences[lang] + self.pools.labels[lang] if cells(t) <= longest]
        return self.rng.choice(pool)

    def prompt(self, command):
        folder = self.rng.choice(("~", "~/src/project", "~/work/app", "/tmp"))
        self.lines.append(f"user@host:{folder}$ {command}")

    def listing(self):
        self.prompt("ls")
        names = self.rng.sample(self.FILES, 12)
        width = max(len(n) for n in names) + 2
        per_row = COLUMNS // width
        for i in range(0, len(names), per_row):
            self.lines.append("".join(n.ljust(width) for n in names[i:i + per_row]).rstrip())

    def build(self):
        self.prompt("make -j8")
        done = 0
        for _ in range(self.rng.randint(3, 5)):
            done = min(100, done + self.rng.randint(5, 30))
            word = self.rng.choice(self.WORDS)
            self.lines.append(f"[{done:3d}%] Building CXX object src/CMakeFiles/app.dir/{word}.cpp.o")

    def grep(self):
        word = self.rng.choice(self.WORDS)
        self.prompt(f"grep -n {word} src/*.cpp")
        for _ in range(self.rng.randint(2, 3)):
            self.lines.append(f"src/{self.rng.choice(self.WORDS)}.cpp:{self.rng.randint(3, 480)}: "
                              f"{word}.reset(args.input);")

    def messages(self):
        self.prompt(f"./{self.rng.choice(self.WORDS)} --check")
        for _ in range(self.rng.randint(2, 3)):
            self.lines.append(self.message(COLUMNS - 2))
        count, seconds = self.rng.randint(2, 40), self.rng.randint(1, 99) / 10
        self.lines.append(f"{self.message(24)}: {count} / {seconds} s")

    def echo(self):
        text = self.message(40)
        self.prompt(f'echo "{text}"')
        self.lines.append(text)

    def log(self):
        self.prompt("git log --oneline -3")
        for _ in range(3):
            sha = "".join(self.rng.choice("0123456789abcdef") for _ in range(7))
            self.lines.append(f"{sha} {self.message(COLUMNS - 10)}")

    def text(self):
        steps = [self.listing, self.build, self.grep, self.messages, self.echo, self.log]
        self.rng.shuffle(steps)
        for step in steps:
            step()
        self.prompt("")
        return self.lines[-(ROWS - 1):]


def generator_digest():
    digest = hashlib.sha256()
    for name in ("terminal_pages.py", "text_sources.py", "gtk_pages.py"):
        with open(os.path.join(HERE, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:16]


def missing_tools():
    return [t for t in ("Xvfb", "xterm", "xwininfo", "import", "convert") if shutil.which(t) is None]


def draw(entry, lines, out_dir, scratch):
    """Shows the session in an xterm and writes NAME.png; returns the
    window's size."""
    server, number = start_xvfb()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": ":" + number, "HOME": scratch,
           "LANG": LOCALES[entry["lang"]], "LC_ALL": LOCALES[entry["lang"]]}
    session = os.path.join(scratch, entry["name"] + ".txt")
    with open(session, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    background, foreground = THEMES[entry["theme"]]
    title = f"tarnwick-bench-term-{os.getpid()}-{entry['name']}"
    # The cursor is hidden, so that the last prompt ends in no block.
    shell = f"printf '\\033[?25l'; cat '{session}'; exec sleep 120"
    terminal = subprocess.Popen(
        ["xterm", "-T", title, "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-b", str(BORDER), "-bw", "0",
         "-fa", "DejaVu Sans Mono", "-fd", WIDE_FONTS[entry["lang"]], "-fs", str(entry["size"]),
         "-bg", background, "-fg", foreground, "-u8", "+sb", "-e", "sh", "-c", shell],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline, window = time.monotonic() + 20, None
        while window is None:
            if terminal.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("xterm showed no window")
            time.sleep(0.05)
            info = subprocess.run(["xwininfo", "-name", title], env=env, capture_output=True, text=True).stdout
            if "IsViewable" in info:
                window = info
        window_id = window.split("Window id: ")[1].split()[0]
        width = int(window.split("Width: ")[1].split()[0])
        height = int(window.split("Height: ")[1].split()[0])
        shots = []
        while len(shots) < 3 or not (shots[-1] == shots[-2] == shots[-3]):
            if time.monotonic() > deadline:
                raise RuntimeError("the terminal did not settle")
            time.sleep(0.1)
            shots.append(subprocess.run(["import", "-silent", "-window", window_id, "png:-"], env=env,
                                        capture_output=True).stdout)
        with open(os.path.join(out_dir, entry["name"] + ".png"), "wb") as f:
            f.write(shots[-1])
        return width, height
    finally:
        terminal.kill()
        terminal.wait()
        server.terminate()
        server.wait()


def truth_of(entry, lines, width, height):
    """The printed lines, each with the box its cells take on the grid."""
    cell_w, cell_h = (width - 2 * BORDER) / COLUMNS, (height - 2 * BORDER) / ROWS
    units = []
    for row, line in enumerate(lines):
        text = line.rstrip()
        if not text.strip():
            continue
        lead = cells(text) - cells(text.lstrip())
        left = BORDER + lead * cell_w
        top = BORDER + row * cell_h
        # A row with a blank of three cells or more (a listing's columns)
        # may be read as several observations; any other row is one.
        units.append({"text": text.strip(), "lang": entry["lang"], "column": "row",
                      "gapped": "   " in text.strip(),
                      "x": left, "y": top, "w": cells(text.strip()) * cell_w, "h": cell_h})
    return dict(entry, lines=units, regions=[{"x": 0, "y": 0, "w": width, "h": height}],
                hidden_units=0, generator=generator_digest(), screen=[width, height])


def generate(out_dir, only=None, jobs=4):
    missing = missing_tools()
    if missing:
        raise RuntimeError(f"missing {', '.join(missing)} (tools/install-deps.sh bench installs them)")
    pools = TextPools()
    pools.check()
    os.makedirs(out_dir, exist_ok=True)
    plan = selected_pages(only)
    scratch = tempfile.mkdtemp(prefix="ocr-bench-term-")

    def one(entry):
        lines = Session(entry, pools).text()
        width, height = draw(entry, lines, out_dir, scratch)
        truth = truth_of(entry, lines, width, height)
        with open(os.path.join(out_dir, entry["name"] + ".json"), "w", encoding="utf-8") as f:
            json.dump(truth, f, ensure_ascii=False, indent=1)
        return truth

    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            return list(pool.map(one, plan))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    import sys
    target = sys.argv[1] if len(sys.argv) > 1 else "ocr-bench-terminals"
    for t in generate(os.path.abspath(target), sys.argv[2] if len(sys.argv) > 2 else None):
        print(f'{t["name"]:14} {t["theme"]:5} {t["size"]:3}pt {t["screen"][0]}x{t["screen"][1]} '
              f'{len(t["lines"]):3} lines')
