#!/usr/bin/env python3
"""Screenshot benchmark: tarnwick-ocr against the tesseract command line.

Kinds of page: interface pages drawn by headless Chromium (pages.py), real
GTK 3 windows drawn under Xvfb (gtk_pages.py), running text, installed
manuals, terminals, small pictures of one line (a host reading a selection),
and text viewers showing Chinese with Latin text and English marks
(mixed_pages.py). Every recognizer runs on every page,
alternating which goes first (with --pinned, a second time pinned to two
cores).
Per kind of page, per group of pages (language, theme, text size, layout or
widget, screen) and in total, two tables: accuracy (character error rate,
lines read exactly, reported centres inside a true line box, observations
spanning two columns) and cost (median wall and CPU time per page, peak RSS,
with --pinned the same times on two cores); then each kind's targets for `after` against
`before` and the command line. The tesseract command line gets the same three
languages.

    bench.py [--ocr [LABEL=]PATH]... [--kind KIND,...] [--pages DIR] [--only TEXT] [--repeat N]
             [--pinned] [--markdown] [-v] [--joined] [--marks]
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)

import gtk_pages  # noqa: E402
import manual_pages  # noqa: E402
import mixed_pages  # noqa: E402
import pages  # noqa: E402
import terminal_pages  # noqa: E402
from scoring import (ERROR_KINDS, MARK_ERRORS, SPACE_SIDES, edit_distance, is_han_latin_line,  # noqa: E402
                     joined_words, mark_counts_template, non_words, normalise, raw_form, score_page, score_units,
                     script_errors, space_and_mark_errors)

CLI_LANGUAGES = "chi_sim+chi_tra+eng"
# The cores the second, pinned run of every tool gets: a host on a small
# machine, or one that shares it.
PINNED = ("taskset", "-c", "0,1")


class Run:
    """One measured run: wall and CPU seconds, peak RSS in KB, the lines read."""

    def __init__(self, wall, cpu, rss, lines):
        self.wall, self.cpu, self.rss, self.lines = wall, cpu, rss, lines


def run_measured(command, stdout_path, env=None):
    """Runs a command with stdout to a file; returns (Run without lines, exit
    status, stderr)."""
    with open(stdout_path, "wb") as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        run = Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, [])
        return run, process.returncode, err.read().decode("utf-8", "replace")


class TarnwickOcr:
    """tarnwick-ocr PAGE: one JSON array; x and y are the line's centre."""

    def __init__(self, label, path):
        self.label, self.path = label, path

    def run(self, png, work, pinned=False):
        out = os.path.join(work, "out.json")
        run, status, err = run_measured([*PINNED, self.path, png] if pinned else [self.path, png], out)
        if status != 0:
            raise RuntimeError(f"{self.path} {png} failed ({status}): {err.strip()}")
        with open(out, encoding="utf-8") as f:
            lines = []
            for o in json.load(f):
                box = (o["x"] - o["w"] / 2, o["y"] - o["h"] / 2, o["x"] + o["w"] / 2, o["y"] + o["h"] / 2)
                lines.append({"text": o["text"], "box": box, "centre": (o["x"], o["y"])})
        run.lines = lines
        return run


class TesseractCli:
    """tesseract PAGE BASE -l chi_sim+chi_tra+eng txt tsv: one run writes the
    plain text (the text measured) and the TSV (its line boxes)."""

    label = "cli"

    def __init__(self, threads=None):
        # Unset, the engine's OpenMP runtime takes every core, as for a user.
        self.env = dict(os.environ, OMP_THREAD_LIMIT=str(threads)) if threads else None

    def run(self, png, work, pinned=False):
        base = os.path.join(work, "cli")
        command = ["tesseract", png, base, "-l", CLI_LANGUAGES, "txt", "tsv"]
        if pinned:
            command = [*PINNED, *command]
        run, status, err = run_measured(command, os.path.join(work, "cli.stdout"), self.env)
        if status != 0:
            raise RuntimeError(f"tesseract {png} failed ({status}): {err.strip()}")
        with open(base + ".txt", encoding="utf-8", errors="replace") as f:
            texts = [line.strip() for line in f.read().split("\n") if line.strip()]
        with open(base + ".tsv", encoding="utf-8", errors="replace") as f:
            boxed = tsv_lines(f.read())
        if len(boxed) == len(texts):
            for line, text in zip(boxed, texts):
                line["text"] = text
        run.lines = boxed
        return run


def tsv_lines(tsv):
    """The text lines of Tesseract's TSV output that hold a word, each with
    its words joined by spaces and its line box."""
    lines, current = [], {}
    for row in tsv.split("\n")[1:]:
        fields = row.split("\t")
        if len(fields) < 12:
            continue
        level, left, top, width, height = (int(v) for v in (fields[0], *fields[6:10]))
        key = tuple(fields[1:5])
        if level == 4:
            box = (left, top, left + width, top + height)
            current[key] = {"text": "", "box": box, "centre": ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)}
            lines.append(current[key])
        elif level == 5 and fields[11].strip() and key in current:
            line = current[key]
            line["text"] = (line["text"] + " " + fields[11].strip()).strip()
    return [line for line in lines if line["text"]]


def browser_truth(truth):
    lines = [{"text": t["text"], "column": t["column"], "lang": t.get("lang", truth["lang"]),
              "gapped": t.get("gapped", False), "box": (t["x"], t["y"], t["x"] + t["w"], t["y"] + t["h"])}
             for t in truth["lines"]]
    regions = [(r["x"], r["y"], r["x"] + r["w"], r["y"] + r["h"]) for r in truth["regions"]]
    return lines, regions


def score_browser(truth, lines):
    truth_lines, regions = browser_truth(truth)
    return score_page(truth_lines, regions, lines, controls_of(truth))


def controls_of(truth):
    """The boxes of a page's controls (switches, check boxes, radio and
    window buttons, icons), recorded apart from its text."""
    return [(c["x"], c["y"], c["x"] + c["w"], c["y"] + c["h"]) for c in truth.get("controls", [])]


def score_gtk(truth, lines):
    units = [dict(u, boxes=[tuple(b) for b in u["boxes"]]) for u in truth["units"]]
    return score_units(units, [tuple(r) for r in truth["regions"]], lines, controls_of(truth))


def screen_group(truth):
    return f"screen {truth['screen'][0]}x{truth['screen'][1]}"


class Kind:
    """One kind of page: how its pages are planned, drawn and scored, and the
    groups its table shows."""

    def __init__(self, name, title, plan, draw, digest, score, groups, group_order):
        self.name, self.title, self.plan, self.draw, self.digest = name, title, plan, draw, digest
        self.score, self.groups, self.group_order = score, groups, group_order


KINDS = [
    Kind("browser", "interface pages drawn by Chromium", pages.selected_pages,
         lambda d, only: pages.generate(d, only), pages.generator_digest, score_browser,
         lambda t: ["total", "language " + t["lang"], "theme " + t["theme"], "size " + pages.size_bucket(t["size"]),
                    "layout " + t["layout"], screen_group(t)],
         {"language": pages.LANGUAGES, "layout": pages.LAYOUTS}),
    Kind("gtk", "GTK 3 windows under Xvfb", gtk_pages.selected_pages, gtk_pages.generate,
         gtk_pages.generator_digest, score_gtk,
         lambda t: ["total", "language " + t["lang"], "theme " + t["theme"],
                    "size " + gtk_pages.size_bucket(t["size"]), "widget " + t["widget"], "screen " + t["scale"]],
         {"language": gtk_pages.LANGUAGES, "widget": gtk_pages.WIDGETS, "screen": gtk_pages.SCALES}),
    Kind("text", "running text drawn by Chromium", pages.selected_text,
         lambda d, only: pages.generate(d, only, plan=pages.text_plan()), pages.generator_digest, score_browser,
         lambda t: ["total", "face " + t["face"], "size " + f"{t['size']}px", "theme " + t["theme"],
                    "layout " + t["style"]],
         {"layout": pages.TEXT_STYLES}),
    Kind("manual", "installed HTML manuals drawn by Chromium in its own fonts", manual_pages.selected_pages,
         manual_pages.generate, manual_pages.generator_digest, score_browser,
         lambda t: ["total", "package " + t["package"], "face " + t["face"], screen_group(t),
                    "monospace " + t["monospace_bucket"]],
         {"package": manual_pages.PACKAGES, "monospace": manual_pages.MONOSPACE_BUCKETS}),
    Kind("terminal", "xterm windows under Xvfb", terminal_pages.selected_pages, terminal_pages.generate,
         terminal_pages.generator_digest, score_browser,
         lambda t: ["total", "language " + t["lang"], "theme " + t["theme"],
                    "size " + terminal_pages.size_bucket(t["size"])],
         {"language": terminal_pages.LANGUAGES}),
    Kind("line", "one line, as a host reads a selection", pages.selected_lines,
         lambda d, only: pages.generate(d, only, plan=pages.line_plan()), pages.generator_digest, score_browser,
         lambda t: ["total", "language " + t["lang"], "theme " + t["theme"]],
         {"language": pages.LANGUAGES}),
    Kind("mixed", "Chinese with Latin text, and English marks, in text viewers", mixed_pages.selected_pages,
         mixed_pages.generate, mixed_pages.generator_digest, score_browser,
         lambda t: ["total", "viewer " + t["viewer"], "language " + t["lang"], "face " + t["face"],
                    "theme " + t["theme"]],
         {"viewer": mixed_pages.VIEWERS, "language": mixed_pages.LANGUAGES, "face": mixed_pages.FACES}),
]


def load_or_render(kind, pages_dir, only):
    """The truths of a kind's planned pages: read from pages_dir when the
    same generator drew them all there, otherwise drawn now."""
    digest = kind.digest()
    truths = []
    for entry in kind.plan(only):
        path = os.path.join(pages_dir, entry["name"])
        if not (os.path.exists(path + ".png") and os.path.exists(path + ".json")):
            return kind.draw(pages_dir, only)
        with open(path + ".json", encoding="utf-8") as f:
            truth = json.load(f)
        if truth.get("generator") != digest:
            return kind.draw(pages_dir, only)
        truths.append(truth)
    return truths


class SimplifiedForms:
    """The simplified form of a traditional character, by Open Chinese
    Convert's table (the library the helper itself links)."""

    def __init__(self):
        library = ctypes.CDLL(ctypes.util.find_library("opencc") or "libopencc.so.1.1")
        library.opencc_open.restype = ctypes.c_void_p
        library.opencc_open.argtypes = [ctypes.c_char_p]
        library.opencc_convert_utf8.restype = ctypes.c_void_p
        library.opencc_convert_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        library.opencc_convert_utf8_free.argtypes = [ctypes.c_void_p]
        self._library, self._handle, self._known = library, library.opencc_open(b"t2s.json"), {}
        if self._handle in (None, ctypes.c_void_p(-1).value):
            raise RuntimeError("Open Chinese Convert's t2s table is missing (libopencc-data)")

    def __call__(self, character):
        if character not in self._known:
            data = character.encode()
            converted = self._library.opencc_convert_utf8(self._handle, data, len(data))
            self._known[character] = ctypes.string_at(converted).decode()
            self._library.opencc_convert_utf8_free(converted)
        return self._known[character]


# Lines of each Chinese script, on whatever page they are: their own error
# rate (each truth line against what was read on it), and for traditional
# lines the errors by kind.
SCRIPTS = {"zh_TW": "traditional", "zh_CN": "simplified"}
SCRIPT_COUNTS = tuple(f"{script} {what}" for script in SCRIPTS for what in ("edits", "chars")) + tuple(
    f"zh_TW {kind}" for kind in ERROR_KINDS)
COUNTS = ("edits", "truth_chars", "truth_lines", "exact_lines", "output_lines", "centres_inside",
          "spanning", "cut_lines", "control_hits", "extra_hits", "lost_spaces", "words") + SCRIPT_COUNTS
# Running text: tokens read that are no word of the page (non_words), and the
# word pairs a reading ran together, by the styles either word is drawn in
# (the bench's own text pages do not record them).
RUNNING_TEXT = ("text", "manual")
WORD_STYLES = {"m": "monospace", "i": "italic", "b": "bold"}
JOINED_COUNTS = tuple(f"joined {style}" for style in (*WORD_STYLES.values(), "plain", "unrecorded"))
COUNTS += ("non_words",) + JOINED_COUNTS
# Spaces and marks as drawn (scoring.space_and_mark_errors), on the raw text:
# over all lines that were read (`all`), and over the Chinese lines with
# Latin text in them (`hl`), whose error rates are kept as well, with
# today's normalisation and on the raw text.
MARK_KINDS = ("mixed", "browser", "gtk", "line")
MARK_COUNTS = tuple(f"{scope} {k}" for scope in ("all", "hl") for k in mark_counts_template())
HAN_LATIN_COUNTS = ("hl edits", "hl chars", "hl raw edits", "hl raw chars", "hl lines")
COUNTS += MARK_COUNTS + HAN_LATIN_COUNTS


def script_counts(pairs, to_simplified):
    counts = dict.fromkeys(SCRIPT_COUNTS, 0)
    for lang, truth, read in pairs:
        script = lang.replace("-", "_")
        if script not in SCRIPTS:
            continue
        counts[f"{script} edits"] += edit_distance(normalise(truth), normalise(read))
        counts[f"{script} chars"] += len(normalise(truth))
        if script == "zh_TW":
            for kind, n in script_errors(truth, read, to_simplified).items():
                counts[f"zh_TW {kind}"] += n
    return counts
TIMES = ("walls", "cpus", "rss", "pinned_walls", "pinned_cpus", "pinned_rss")


def summarise(kind, results, tools):
    """Sums each group's counts per tool; keeps its times and RSS."""
    table = {}
    for page in results:
        for group in kind.groups(page["truth"]):
            entry = table.setdefault(group, {"pages": 0, "lines": 0, "tools": {}})
            entry["pages"] += 1
            entry["lines"] += page["truth_lines"]
            for tool in tools:
                t = entry["tools"].setdefault(tool.label, dict({k: 0 for k in COUNTS}, **{k: [] for k in TIMES}))
                measured = page["tools"][tool.label]
                for k in COUNTS:
                    t[k] += measured["score"][k]
                for k in TIMES:
                    if measured.get(k) is not None:
                        t[k].append(measured[k])
    return table


def ratio(a, b):
    return a / b if b else float("nan")


def median(values):
    return statistics.median(values) if values else float("nan")


def space_share(t, scope, what):
    """Spaces lost or added over the truth's spaces, all sides together."""
    return ratio(sum(t[f"{scope} sp {what} {side}"] for side in SPACE_SIDES),
                 sum(t[f"{scope} sp truth {side}"] for side in SPACE_SIDES))


def measures(t):
    return {
        "hl CER": ratio(t["hl edits"], t["hl chars"]),
        "hl raw CER": ratio(t["hl raw edits"], t["hl raw chars"]),
        "sp lost": space_share(t, "all", "lost"),
        "sp added": space_share(t, "all", "added"),
        "hl sp lost": space_share(t, "hl", "lost"),
        "hl sp added": space_share(t, "hl", "added"),
        "width": t["all wrong width"],
        "quote": t["all wrong quote"],
        "CER": ratio(t["edits"], t["truth_chars"]),
        "exact": ratio(t["exact_lines"], t["truth_lines"]),
        "centre in": ratio(t["centres_inside"], t["output_lines"]),
        "2-col": t["spanning"],
        "cut": t["cut_lines"],
        "controls": t["control_hits"],
        "extra": t["extra_hits"],
        "lost sp/200w": 200 * ratio(t["lost_spaces"], t["words"]),
        "non-words/200w": 200 * ratio(t["non_words"], t["words"]),
        "median s": median(t["walls"]),
        "CPU s": median(t["cpus"]),
        "peak MB": max(t["rss"]) / 1024,
        "2-core s": median(t["pinned_walls"]),
        "2-core CPU": median(t["pinned_cpus"]),
    }


FORMATS = {"hl CER": "{:.3f}", "hl raw CER": "{:.3f}", "sp lost": "{:.3f}", "sp added": "{:.3f}",
           "hl sp lost": "{:.3f}", "hl sp added": "{:.3f}", "width": "{:d}", "quote": "{:d}", "CER": "{:.3f}", "exact": "{:.3f}", "centre in": "{:.3f}", "2-col": "{:d}", "cut": "{:d}",
           "controls": "{:d}", "extra": "{:d}", "lost sp/200w": "{:.2f}", "non-words/200w": "{:.2f}",
           "median s": "{:.2f}", "CPU s": "{:.2f}", "peak MB": "{:.0f}", "2-core s": "{:.2f}", "2-core CPU": "{:.2f}"}
ACCURACY = ("CER", "exact", "centre in", "2-col", "cut", "controls", "extra")
TEXT_ACCURACY = ACCURACY + ("lost sp/200w",)
RUNNING_TEXT_ACCURACY = TEXT_ACCURACY + ("non-words/200w",)
MIXED_ACCURACY = ("CER", "exact", "cut", "hl CER", "hl raw CER", "sp lost", "sp added", "hl sp lost", "hl sp added",
                  "width", "quote")
COST = ("median s", "CPU s", "peak MB", "2-core s", "2-core CPU")


def group_sort_key(kind, group):
    kinds = ["total", "viewer", "language", "package", "face", "theme", "size", "layout", "widget", "screen", "monospace"]
    what, _, value = group.partition(" ")
    order = kind.group_order.get(what)
    return (kinds.index(what), order.index(value) if order and value in order else -1, value)


def print_table(kind, table, tools, names, markdown):
    labels = [t.label for t in tools]
    rows = []
    for group in sorted(table, key=lambda g: group_sort_key(kind, g)):
        entry = table[group]
        values = {label: measures(entry["tools"][label]) for label in labels}
        cells = [FORMATS[m].format(values[label][m]) for m in names for label in labels]
        rows.append([group, str(entry["pages"]), str(entry["lines"])] + cells)
    if markdown:
        header = ["group", "pages", "lines"] + [f"{m} {label}" for m in names for label in labels]
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" for _ in header) + "|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
        return
    width = max(6, *(len(label) for label in labels))
    block = (width + 1) * len(labels) - 1
    top = f"{'':22} {'':5} {'':5}" + "".join(f" | {m:^{block}}" for m in names)
    sub = f"{'group':22} {'pages':>5} {'lines':>5}" + "".join(
        " | " + " ".join(f"{label:>{width}}" for label in labels) for _ in names)
    print(top.rstrip())
    print(sub)
    print("-" * len(sub))
    for row in rows:
        cells = row[3:]
        line = f"{row[0]:22} {row[1]:>5} {row[2]:>5}"
        for i in range(len(names)):
            line += " | " + " ".join(f"{c:>{width}}" for c in cells[i * len(labels):(i + 1) * len(labels)])
        print(line)


def dark_light_ratio(table, label):
    if "theme dark" not in table or "theme light" not in table:
        return float("nan")
    dark = measures(table["theme dark"]["tools"][label])["CER"]
    return ratio(dark, measures(table["theme light"]["tools"][label])["CER"])


def print_tool_lines(table, tools):
    total = table["total"]["tools"]
    for tool in tools:
        print(f"{tool.label}: dark/light error rate {dark_light_ratio(table, tool.label):.2f}, "
              f"{total[tool.label]['spanning']} observations spanning two columns")


def before_and_after(tools):
    """The two helpers the targets compare: those labelled before and after,
    else the first and the last given; before is None with one helper."""
    ours = tools[:-1]
    by_label = {t.label: t for t in ours}
    after = by_label.get("after", ours[-1])
    before = by_label.get("before", ours[0] if ours[0] is not after else None)
    return before, after


def mark(passed):
    if passed is None:
        return "[ -- ]"
    return "[pass]" if passed else "[FAIL]"


def at_most(value, limit):
    return None if value != value else value <= limit  # NaN: not measured


# What the helper is held to on every kind of page, against `before`: less
# error than before's in total on interface pages (no more elsewhere), no
# group worse, traditional Chinese read
# nearly as well as simplified, for little more processor time; running
# text and terminals read at least as well as the command line (and the
# Tesseract-only release, labelled `release`), with their spaces, and no
# observation across two columns or cut out of one line.
TOTAL_CER_OF_BEFORE = 0.9
GROUP_SLACK = 0.001  # below the third place the tables print
TRADITIONAL_CER = 0.02
TRADITIONAL_OF_SIMPLIFIED = 2.0
CPU_OF_BEFORE = 1.15
LOST_SPACES_PER_200_WORDS = 0.4
# Peak memory per screen size of the browser pages, and for any image.
PEAK_MB_BY_SCREEN = {"screen 1280x800": 400, "screen 1920x1080": 500}
PEAK_MB_ANY = 700
# GTK windows: readings centred on no text (check boxes, icons, frames), as
# a share of before's.
EXTRA_OF_BEFORE = 0.8
LIST_WIDGETS = ("widget list", "widget list-tight", "widget checklist")
# Spaces and marks as drawn: on Chinese lines with Latin text, spaces lost
# and added as shares of the truth's spaces, and their raw error rate
# against before's; marks read in their other width or quote against
# before's count, on every kind that counts them. The mixed pages allow
# less extra processor time than the others.
HAN_LATIN_SPACES_LOST = 0.05
HAN_LATIN_SPACES_ADDED = 0.02
HAN_LATIN_RAW_CER_OF_BEFORE = 0.5
MARK_ERRORS_OF_BEFORE = 0.2
CPU_OF_BEFORE_BY_KIND = {"mixed": 1.05}


def print_script_lines(table, tools):
    """Per tool: the error rate of the lines of each Chinese script on every
    page (mixed pages too), and what went wrong in the traditional ones."""
    for tool in tools:
        t = table["total"]["tools"][tool.label]
        rates = ", ".join(f"{name} lines {ratio(t[f'{script} edits'], t[f'{script} chars']):.3f}"
                          for script, name in SCRIPTS.items())
        kinds = ", ".join(f"{kind} {t[f'zh_TW {kind}']}" for kind in ERROR_KINDS)
        print(f"{tool.label}: CER of {rates}; traditional errors: {kinds}")


def print_mark_lines(table, tools):
    """Per tool: the spaces lost and added, by what stands beside them, over
    all lines read and over the Chinese lines with Latin text, and the marks
    read in their other width or quote."""
    for tool in tools:
        t = table["total"]["tools"][tool.label]
        parts = []
        for scope, name in (("all", "all lines"), ("hl", "Chinese lines with Latin text")):
            truth = sum(t[f"{scope} sp truth {side}"] for side in SPACE_SIDES)
            sides = {what: ", ".join(f"{side} {ratio(t[f'{scope} sp {what} {side}'], t[f'{scope} sp truth {side}']):.3f}"
                                     f" ({t[f'{scope} sp {what} {side}']}/{t[f'{scope} sp truth {side}']})"
                                     for side in SPACE_SIDES) for what in ("lost", "added")}
            parts.append(f"{name}: {truth} spaces, lost {space_share(t, scope, 'lost'):.3f} ({sides['lost']}), "
                         f"added {space_share(t, scope, 'added'):.3f} ({sides['added']})")
        print(f"{tool.label}: " + "; ".join(parts) + f"; wrong width {t['all wrong width']}, "
              f"wrong quote {t['all wrong quote']}")


def times(a, b):
    """a as a multiple of b; both error rates 0 count as the same."""
    return "1.00x" if a == b == 0 else f"{ratio(a, b):.2f}x"


def language_cer(table, language, label):
    group = table.get("language " + language)
    return measures(group["tools"][label])["CER"] if group else float("nan")


def print_targets(kind, table, tools):
    """The targets the helper is held to on this kind of page, each with its
    figure and a mark."""
    before, after = before_and_after(tools)
    a = measures(table["total"]["tools"][after.label])
    b = measures(table["total"]["tools"][before.label]) if before else None
    name = before.label if before else "before"
    print(f"targets, {kind.name}: {after.label} against {name if before else '(no before given)'}")
    rows = []
    traditional, simplified = (language_cer(table, language, after.label) for language in ("zh_TW", "zh_CN"))
    rows.append((at_most(traditional, TRADITIONAL_CER),
                 f"traditional Chinese CER {traditional:.4f} (at most {TRADITIONAL_CER})"))
    rows.append((at_most(traditional, TRADITIONAL_OF_SIMPLIFIED * simplified),
                 f"traditional = {times(traditional, simplified)} simplified's {simplified:.4f} "
                 f"(at most {TRADITIONAL_OF_SIMPLIFIED:.0f}x)"))
    c = measures(table["total"]["tools"][tools[-1].label])
    release = next((t for t in tools if t.label == "release"), None)
    r = measures(table["total"]["tools"][release.label]) if release else None
    if kind.name in ("text", "terminal", "manual"):
        rows.append((at_most(a["CER"], c["CER"]), f"CER {a['CER']:.4f} against the CLI's {c['CER']:.4f} (at most)"))
        if r:
            rows.append((at_most(a["CER"], r["CER"]), f"CER against the release's {r['CER']:.4f} (at most)"))
        rows.append((a["cut"] == 0, f"lines read as several observations: {a['cut']} (none)"))
        # Held on running text; on terminals a figure to watch.
        held = kind.name in RUNNING_TEXT
        rows.append((at_most(a["lost sp/200w"], LOST_SPACES_PER_200_WORDS) if held else None,
                     f"word spaces lost: {a['lost sp/200w']:.2f} in 200 words"
                     + (f" (at most {LOST_SPACES_PER_200_WORDS})" if held else "")))
    if kind.name in RUNNING_TEXT:
        rows.append((at_most(a["lost sp/200w"], c["lost sp/200w"]), f"words joined: {a['lost sp/200w']:.2f} "
                     f"in 200 words against the CLI's {c['lost sp/200w']:.2f} (at most)"))
        rows.append((at_most(a["non-words/200w"], c["non-words/200w"]), f"non-words: {a['non-words/200w']:.2f} "
                     f"in 200 words against the CLI's {c['non-words/200w']:.2f} (at most)"))
    if kind.name in ("browser", "gtk"):
        rows.append((a["2-col"] == 0, f"observations spanning two columns: {a['2-col']} (none)"))
        rows.append((a["cut"] == 0, f"lines read as several observations: {a['cut']} (none)"))
    if kind.name == "gtk":
        # Neighbouring cells of a list (a compact one above all) read as one
        # observation.
        lists = {g: measures(table[g]["tools"][after.label])["2-col"] for g in LIST_WIDGETS if g in table}
        if lists:
            rows.append((not any(lists.values()), f"list cells merged (2-col on lists): {sum(lists.values())} "
                         f"({', '.join(f'{g[7:]} {n}' for g, n in lists.items())}; none)"))
    if kind.name == "mixed":
        rows.append((at_most(a["hl sp lost"], HAN_LATIN_SPACES_LOST), f"spaces lost on Chinese lines with Latin "
                     f"text: {a['hl sp lost']:.3f} of the truth's (at most {HAN_LATIN_SPACES_LOST})"))
        rows.append((at_most(a["hl sp added"], HAN_LATIN_SPACES_ADDED), f"spaces added on Chinese lines with Latin "
                     f"text: {a['hl sp added']:.3f} of the truth's (at most {HAN_LATIN_SPACES_ADDED})"))
        if b:
            rows.append((at_most(a["hl raw CER"], HAN_LATIN_RAW_CER_OF_BEFORE * b["hl raw CER"]),
                         f"raw CER on Chinese lines with Latin text {a['hl raw CER']:.4f} = "
                         f"{times(a['hl raw CER'], b['hl raw CER'])} {name}'s {b['hl raw CER']:.4f} "
                         f"(at most {HAN_LATIN_RAW_CER_OF_BEFORE}x)"))
    if kind.name in MARK_KINDS and b:
        wrong, was = a["width"] + a["quote"], b["width"] + b["quote"]
        rows.append((wrong <= MARK_ERRORS_OF_BEFORE * was, f"marks in the wrong width or quote {wrong} "
                     f"({a['width']} + {a['quote']}) = {times(wrong, was)} {name}'s {was} "
                     f"(at most {MARK_ERRORS_OF_BEFORE}x)"))
    # A switch read as 0, a check box as 口: no reading centred on a control.
    rows.append((a["controls"] == 0, f"control hits: {a['controls']} (none)"))
    if kind.name == "gtk" and b:
        rows.append((at_most(a["extra"], EXTRA_OF_BEFORE * b["extra"]),
                     f"extra hits (centred on no text) {a['extra']} = {times(a['extra'], b['extra'])} {name}'s "
                     f"{b['extra']} (at most {EXTRA_OF_BEFORE}x)"))
    if b:
        # Interface pages are held to less error than before's; the other
        # kinds to no more (their own targets are the command line's).
        share = TOTAL_CER_OF_BEFORE if kind.name in ("browser", "gtk") else 1.0
        rows.append((at_most(a["CER"], share * b["CER"]), f"CER {a['CER']:.4f} = "
                     f"{times(a['CER'], b['CER'])} {name}'s {b['CER']:.4f} (at most {share}x)"))
        worse = []
        for group in sorted(table, key=lambda g: group_sort_key(kind, g)):
            cer = {t: measures(table[group]["tools"][t])["CER"] for t in table[group]["tools"]}
            if cer[after.label] > cer[before.label] + GROUP_SLACK:
                worse.append(f"{group} ({cer[before.label]:.3f} -> {cer[after.label]:.3f})")
        rows.append((not worse, f"groups worse than {name}'s: {len(worse)} (none)"
                     + (": " + ", ".join(worse) if worse else "")))
        cpu = CPU_OF_BEFORE_BY_KIND.get(kind.name, CPU_OF_BEFORE)
        rows.append((at_most(a["CPU s"], cpu * b["CPU s"]), f"CPU per page {a['CPU s']:.2f} s = "
                     f"{ratio(a['CPU s'], b['CPU s']):.2f}x {name}'s (at most {cpu}x)"))
    rows.append((a["centre in"] >= 0.99, f"centres inside {a['centre in']:.3f} (at least 0.99)"))
    if kind.name == "line":
        rows.append((at_most(a["peak MB"], 150), f"peak RSS {a['peak MB']:.0f} MB (at most 150 MB)"))
    else:
        for group, limit in PEAK_MB_BY_SCREEN.items():
            if group in table:
                peak = measures(table[group]["tools"][after.label])["peak MB"]
                rows.append((at_most(peak, limit), f"peak RSS on {group[7:]} {peak:.0f} MB (at most {limit} MB)"))
        rows.append((at_most(a["peak MB"], PEAK_MB_ANY), f"peak RSS {a['peak MB']:.0f} MB (at most {PEAK_MB_ANY} MB)"))
    for passed, text in rows:
        print(f"  {mark(passed)} {text}")


def parse_tools(binaries, build, cli_threads):
    tools = []
    for entry in binaries or [os.path.join(build, "ocr", "tarnwick-ocr")]:
        label, _, path = entry.rpartition("=")
        path = os.path.abspath(path)
        if not os.access(path, os.X_OK):
            raise SystemExit(f"ocr bench: {path} is not an executable (build the tree first)")
        tools.append(TarnwickOcr(label or ("ours" if not tools else f"ours{len(tools) + 1}"), path))
    if shutil.which("tesseract") is None:
        raise SystemExit("ocr bench: the tesseract command line is missing (tools/install-deps.sh installs it)")
    return tools + [TesseractCli(cli_threads)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build tree holding ocr/tarnwick-ocr")
    parser.add_argument("--ocr", action="append", metavar="[LABEL=]PATH",
                        help="a tarnwick-ocr binary to measure (repeatable; default BUILD/ocr/tarnwick-ocr)")
    parser.add_argument("--kind", default=",".join(k.name for k in KINDS),
                        help="kinds of page, comma-separated (default: all of them)")
    parser.add_argument("--pages", help="keep the pages here and reuse them when already drawn")
    parser.add_argument("--only", help="only pages whose name contains this (chat, zh_TW, ...) or of this theme (dark, light)")
    parser.add_argument("--repeat", type=int, default=1, help="runs per tool and page (wall time: their median)")
    parser.add_argument("--pinned", action="store_true",
                        help=f"run every tool a second time under {' '.join(PINNED)} and print those times too "
                             "(about doubles the bench's time)")
    parser.add_argument("--cli-threads", type=int,
                        help="OpenMP threads for the tesseract command line (default: its own, every core)")
    parser.add_argument("--markdown", action="store_true", help="print the tables in Markdown")
    parser.add_argument("--outputs", help="write each tool's lines per page here as JSON")
    parser.add_argument("-v", "--verbose", action="store_true", help="also print each page's error rates")
    parser.add_argument("--marks", action="store_true",
                        help="also print, per page and tool, every space lost or added and every mark read in its "
                             "other width or quote, with the text around it")
    parser.add_argument("--joined", action="store_true",
                        help="also print, per running-text page and tool, the words read as one and their styles")
    args = parser.parse_args()

    wanted = args.kind.split(",")
    unknown = [k for k in wanted if k not in {kind.name for kind in KINDS}]
    if unknown:
        raise SystemExit(f"ocr bench: unknown kind {', '.join(unknown)} ({', '.join(k.name for k in KINDS)})")
    kinds = [k for k in KINDS if k.name in wanted]
    tools = parse_tools(args.ocr, args.build, args.cli_threads)
    if args.pinned and shutil.which("taskset") is None:
        raise SystemExit("ocr bench: taskset is missing (util-linux)")
    to_simplified = SimplifiedForms()
    scratch = tempfile.mkdtemp(prefix="ocr-bench-")
    started = time.monotonic()
    load_before = os.getloadavg()[0]
    done = []
    try:
        pages_dir = os.path.abspath(args.pages) if args.pages else os.path.join(scratch, "pages")
        for kind in kinds:
            drawing = time.monotonic()
            truths = load_or_render(kind, pages_dir, args.only)
            drawn = time.monotonic() - drawing
            if not truths:
                continue
            results = [measure_page(kind, truth, pages_dir, tools, i, args, scratch, to_simplified)
                       for i, truth in enumerate(truths)]
            done.append((kind, results, drawn))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if not done:
        raise SystemExit(f"ocr bench: no page matches {args.only!r}")

    print(f"OCR screenshot bench: {sum(len(r) for _, r, _ in done)} pages in {time.monotonic() - started:.0f} s; "
          f"tools alternate per page; {os.cpu_count()} cores, load {load_before:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end; cli = tesseract -l {CLI_LANGUAGES}, "
          f"{args.cli_threads or 'default'} threads"
          + (f"; 2-core = a second run under {' '.join(PINNED)}" if args.pinned else ""))
    for kind, results, drawn in done:
        table = summarise(kind, results, tools)
        print()
        print(f"== {kind.name}: {kind.title}: {len(results)} pages, {table['total']['lines']} "
              f"{'texts' if kind.name == 'gtk' else 'lines'}, drawn in {drawn:.0f} s")
        print_table(kind, table, tools, RUNNING_TEXT_ACCURACY if kind.name in RUNNING_TEXT else
                    TEXT_ACCURACY if kind.name == "terminal" else MIXED_ACCURACY if kind.name == "mixed" else
                    ACCURACY, args.markdown)
        print()
        print_table(kind, table, tools, COST if args.pinned else COST[:3], args.markdown)
        print_tool_lines(table, tools)
        if kind.name in RUNNING_TEXT:
            print_joined_styles(table, tools)
        print_script_lines(table, tools)
        if kind.name in MARK_KINDS:
            print_mark_lines(table, tools)
        print_targets(kind, table, tools)


def scored(kind, truth, lines, to_simplified):
    score = kind.score(truth, lines)
    pairs = score.pop("pairs")
    score.update(script_counts(pairs, to_simplified))
    score["lost_spaces"] = score["words"] = score["non_words"] = 0
    score.update(dict.fromkeys(JOINED_COUNTS, 0))
    score["joined"] = []
    if kind.name in ("text", "terminal", "manual"):  # where word spaces matter most; aligning every line costs
        for i, (_, truth_text, read) in enumerate(pairs):
            joined = joined_words(truth_text, read)
            words = normalise(truth_text).split()
            score["lost_spaces"] += len(joined)
            score["words"] += len(words)
            if kind.name in RUNNING_TEXT:
                flags = truth["lines"][i].get("words")
                for k in joined:
                    pair = joined_pair(words, flags, k)
                    score["joined"].append(pair)
                    for style in pair["counted"]:
                        score["joined " + style] += 1
    if kind.name in RUNNING_TEXT:
        score["non_words"] = non_words([t for _, t, _ in pairs], [line["text"] for line in lines])
    score.update(mark_counts(pairs) if kind.name in MARK_KINDS else dict.fromkeys(MARK_COUNTS + HAN_LATIN_COUNTS, 0))
    return score


def mark_counts(pairs):
    """The counts of spaces and marks as drawn over a page's lines, the
    examples of each error (`mark_examples`: what, the truth around it, the
    reading around it), and the error rates of its Chinese lines with Latin
    text. A line read as nothing counts in the error rates only: its spaces
    are not lost one by one."""
    counts = dict.fromkeys(MARK_COUNTS + HAN_LATIN_COUNTS, 0)
    counts["mark_examples"] = []
    for _, truth_text, read in pairs:
        han_latin = is_han_latin_line(truth_text)
        if han_latin:
            counts["hl edits"] += edit_distance(normalise(truth_text), normalise(read))
            counts["hl chars"] += len(normalise(truth_text))
            counts["hl raw edits"] += edit_distance(raw_form(truth_text), raw_form(read))
            counts["hl raw chars"] += len(raw_form(truth_text))
            counts["hl lines"] += 1
        if not raw_form(read):
            continue
        examples = []
        for k, n in space_and_mark_errors(truth_text, read, examples).items():
            counts["all " + k] += n
            if han_latin:
                counts["hl " + k] += n
        counts["mark_examples"] += [(*e, han_latin) for e in examples]
    return counts


def joined_pair(words, flags, k):
    """Words k and k + 1 of a truth line, read as one: the two words
    joined, the style of each (m, i, b for monospace, italic, bold) and the
    styles they count under, those either word has, else plain (unrecorded
    when the truth has no styles)."""
    if flags is None or len(flags) != len(words):
        return {"text": words[k] + words[k + 1], "styles": None, "counted": ["unrecorded"]}
    both = set(flags[k] + flags[k + 1])
    counted = [name for flag, name in WORD_STYLES.items() if flag in both] or ["plain"]
    return {"text": words[k] + words[k + 1], "styles": [flags[k], flags[k + 1]], "counted": counted}


def style_name(flags):
    return "-".join(WORD_STYLES[f] for f in flags) if flags else "plain"


def print_joined_styles(table, tools):
    """Per tool: the word pairs read as one, by the style of either word."""
    for tool in tools:
        t = table["total"]["tools"][tool.label]
        counts = ", ".join(f"{k[7:]} {t[k]}" for k in JOINED_COUNTS if t[k] or k != "joined unrecorded")
        print(f"{tool.label}: words joined {t['lost_spaces']} ({counts}), non-words {t['non_words']}")


def measure_page(kind, truth, pages_dir, tools, index, args, scratch, to_simplified):
    png = os.path.join(pages_dir, truth["name"] + ".png")
    order = tools[index % len(tools):] + tools[:index % len(tools)]  # who goes first rotates
    runs = {tool.label: [] for tool in tools}
    pinned = {tool.label: [] for tool in tools}
    for _ in range(args.repeat):
        for tool in order:
            runs[tool.label].append(tool.run(png, scratch))
            if args.pinned:
                pinned[tool.label].append(tool.run(png, scratch, pinned=True))
    page = {"truth": truth, "tools": {}}
    for tool in tools:
        tool_runs, pinned_runs = runs[tool.label], pinned[tool.label]
        lines = tool_runs[0].lines
        page["tools"][tool.label] = {
            "walls": statistics.median(r.wall for r in tool_runs),
            "cpus": statistics.median(r.cpu for r in tool_runs),
            "rss": max(r.rss for r in tool_runs),
            "pinned_walls": statistics.median(r.wall for r in pinned_runs) if pinned_runs else None,
            "pinned_cpus": statistics.median(r.cpu for r in pinned_runs) if pinned_runs else None,
            "pinned_rss": max(r.rss for r in pinned_runs) if pinned_runs else None,
            "score": scored(kind, truth, lines, to_simplified),
        }
        if args.outputs:
            os.makedirs(args.outputs, exist_ok=True)
            with open(os.path.join(args.outputs, f"{truth['name']}.{tool.label}.json"), "w", encoding="utf-8") as f:
                json.dump(lines, f, ensure_ascii=False, indent=1)
    page["truth_lines"] = page["tools"][tools[0].label]["score"]["truth_lines"]
    if args.verbose:
        cells = "  ".join(
            f"{label} CER {p['score']['edits'] / max(1, p['score']['truth_chars']):.3f} {p['walls']:.2f} s"
            + (f" sp lost {sum(p['score'][f'hl sp lost {s}'] for s in SPACE_SIDES)}/"
               f"{sum(p['score'][f'hl sp truth {s}'] for s in SPACE_SIDES)}" if kind.name == "mixed" else "")
            for label, p in page["tools"].items())
        print(f"{truth['name']:22} {page['truth_lines']:4} lines  {cells}", file=sys.stderr)
    if args.marks and kind.name in MARK_KINDS:
        for label, p in page["tools"].items():
            for what, truth_text, read, han_latin in p["score"]["mark_examples"]:
                print(f"  {truth['name']} {label}: {what}{' (zh+Latin)' if han_latin else ''}: "
                      f"{truth_text!r} -> {read!r}", file=sys.stderr)
    if args.joined and kind.name in RUNNING_TEXT:
        for label, p in page["tools"].items():
            pairs = p["score"]["joined"]
            listed = ", ".join(pair["text"] + (f" ({'+'.join(style_name(f) for f in pair['styles'])})"
                                               if pair["styles"] is not None else "") for pair in pairs)
            print(f"  {truth['name']} {label}: {len(pairs)} joined" + (f": {listed}" if pairs else ""), file=sys.stderr)
    return page


if __name__ == "__main__":
    # A bench stopped with SIGTERM still closes its X servers and scratch
    # folders on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        main()
    except RuntimeError as failure:  # a missing tool or text, a page that was not drawn
        raise SystemExit(f"ocr bench: {failure}")
